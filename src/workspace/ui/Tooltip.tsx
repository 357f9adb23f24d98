import type { ComponentProps, FocusEvent } from 'react';
import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { mergeClasses } from './classes';

export function TooltipProvider({ delayDuration = 0, ...props }: ComponentProps<typeof TooltipPrimitive.Provider>) {
  return <TooltipPrimitive.Provider {...props} data-slot="tooltip-provider" delayDuration={delayDuration} />;
}

/** Callers pass the delay and turn hoverable content off. */
export function Tooltip(props: ComponentProps<typeof TooltipPrimitive.Root>) {
  return <TooltipPrimitive.Root {...props} data-slot="tooltip" />;
}

const isKeyboardFocus = (target: EventTarget): boolean => {
  try {
    return target instanceof Element && target.matches(':focus-visible');
  } catch {
    return true; // an engine without :focus-visible keeps the default behaviour
  }
};

/** A focus that is not keyboard focus (a click) opens no tooltip. */
export function TooltipTrigger({ onFocus, ...props }: ComponentProps<typeof TooltipPrimitive.Trigger>) {
  const focus = (event: FocusEvent<HTMLButtonElement>) => {
    onFocus?.(event);
    // Radix opens on focus unless the default is prevented.
    if (!isKeyboardFocus(event.currentTarget)) event.preventDefault();
  };
  return <TooltipPrimitive.Trigger {...props} data-slot="tooltip-trigger" onFocus={focus} />;
}

export type TipKind = 'label' | 'path' | 'keys';

export function TooltipContent({
  className,
  sideOffset = 2,
  kind = 'label',
  children,
  ...props
}: ComponentProps<typeof TooltipPrimitive.Content> & { kind?: TipKind }) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        {...props}
        data-slot="tooltip-content"
        sideOffset={sideOffset}
        // The merge's first use builds its tables (10-20 ms): a tooltip without classes of its own does without.
        className={className ? mergeClasses('tip', `tip-${kind}`, className) : `tip tip-${kind}`}
      >
        {children}
      </TooltipPrimitive.Content>
    </TooltipPrimitive.Portal>
  );
}
