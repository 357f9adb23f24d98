import type { ComponentProps } from 'react';
import * as MenuPrimitive from '@radix-ui/react-dropdown-menu';
import { mergeClasses } from './classes';

export function DropdownMenu(props: ComponentProps<typeof MenuPrimitive.Root>) {
  return <MenuPrimitive.Root {...props} data-slot="dropdown-menu" />;
}

export function DropdownMenuTrigger(props: ComponentProps<typeof MenuPrimitive.Trigger>) {
  return <MenuPrimitive.Trigger {...props} data-slot="dropdown-menu-trigger" />;
}

export function DropdownMenuContent({
  className,
  sideOffset = 4,
  ...props
}: ComponentProps<typeof MenuPrimitive.Content>) {
  return (
    <MenuPrimitive.Portal>
      <MenuPrimitive.Content
        {...props}
        data-slot="dropdown-menu-content"
        sideOffset={sideOffset}
        className={mergeClasses(
          'z-50 max-h-(--radix-dropdown-menu-content-available-height) min-w-32 overflow-y-auto overflow-x-hidden rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-float',
          'kit-pop',
          className,
        )}
      />
    </MenuPrimitive.Portal>
  );
}

export function DropdownMenuItem({
  className,
  on,
  ...props
}: ComponentProps<typeof MenuPrimitive.Item> & { on?: boolean }) {
  return (
    <MenuPrimitive.Item
      {...props}
      data-slot="dropdown-menu-item"
      data-on={on ? '' : undefined}
      className={mergeClasses(
        'relative flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm text-(--app-text-3) outline-none data-disabled:pointer-events-none data-disabled:opacity-50 data-highlighted:bg-accent data-highlighted:text-(--app-text) [&_svg]:pointer-events-none [&_svg]:shrink-0',
        className,
      )}
    />
  );
}
