/**
 * The self-drawn title bar of the frameless main window: save, undo and redo at the left, feedback and settings
 * at the right, then the window buttons. Pressing anywhere on it but a button and moving drags the window; a double
 * click there toggles maximize.
 */
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { MessageSquare, Minus, Redo2, Save, Settings, Square, Undo2, X } from 'lucide-react';
import { currentWindow, invoke } from '../../common/bridge';
import { translate, useLanguage, type I18nKey } from '../../common/i18n';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';

/** What the workspace root hands to the title bar on every render. */
export interface TitleBarActions {
  canSave: boolean;
  canUndo: boolean;
  canRedo: boolean;
  onSave: () => void;
  onUndo: () => void;
  onRedo: () => void;
  onOpenSettings?: () => void;
  onOpenFeedback?: () => void;
}

/**
 * Opens the settings window without a category; a failure is ignored.
 * @param count counts the use `settings` first (the page's usage counter)
 */
export function openSettings(count?: () => void): void {
  count?.();
  invoke('open_settings').catch(() => undefined);
}

function HeaderButton(props: {
  tip: string;
  label: string;
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
  name: string;
}) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-header-btn={props.name}
          aria-label={props.label}
          disabled={props.disabled}
          onClick={props.onClick}
          className="inline-flex h-full w-[37px] items-center justify-center outline-none focus-visible:bg-accent [&_svg]:size-[21px]"
        >
          {props.children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{props.tip}</TooltipContent>
    </Tooltip>
  );
}

function WindowButton(props: { tip: string; name: string; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-win-btn={props.name}
          aria-label={props.tip}
          onClick={props.onClick}
          className="inline-flex h-full w-11 items-center justify-center outline-none focus-visible:bg-accent [&_svg]:size-4"
        >
          {props.children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{props.tip}</TooltipContent>
    </Tooltip>
  );
}

const fire = (op: () => Promise<void>) => () => {
  op().catch(() => undefined);
};

const onDragArea = (e: MouseEvent<HTMLElement>): boolean =>
  e.button === 0 && !(e.target as Element).closest('button, [data-no-drag]');

export function TitleBar({ actions }: { actions: TitleBarActions }) {
  useLanguage();
  const [maximized, setMaximized] = useState(false);
  // The window drag starts once the pointer moves with the button held, so that clicks and double clicks on the
  // bar stay with the page (the window manager takes the pointer while it moves a window).
  const pressed = useRef(false);

  useEffect(() => {
    let live = true;
    const ask = () => {
      currentWindow()
        .isMaximized()
        .then((m) => live && setMaximized(m === true), () => undefined);
    };
    ask();
    const off = currentWindow().onResized(ask);
    off.catch(() => undefined);
    return () => {
      live = false;
      off.then((f) => f(), () => undefined);
    };
  }, []);

  const t = (key: I18nKey) => translate(key);
  const win = currentWindow();
  return (
    <header
      data-titlebar=""
      data-drag-region=""
      onMouseDown={(e) => {
        pressed.current = onDragArea(e) && e.detail < 2;
      }}
      onMouseMove={(e) => {
        if (!pressed.current || (e.buttons & 1) === 0) {
          pressed.current = false;
          return;
        }
        pressed.current = false;
        currentWindow().startDragging().catch(() => undefined);
      }}
      onMouseUp={() => {
        pressed.current = false;
      }}
      onDoubleClick={(e) => {
        if (onDragArea(e)) currentWindow().toggleMaximize().catch(() => undefined);
      }}
      className="relative flex shrink-0 items-stretch bg-(--app-bg) text-foreground"
    >
      <div className="ml-1.5 flex h-full items-stretch">
        <HeaderButton name="save" tip={t('shell.saveTip')} label={t('common.save')} disabled={!actions.canSave} onClick={actions.onSave}>
          <Save />
        </HeaderButton>
        <HeaderButton name="undo" tip={t('shell.undoTip')} label={t('common.undo')} disabled={!actions.canUndo} onClick={actions.onUndo}>
          <Undo2 />
        </HeaderButton>
        <HeaderButton name="redo" tip={t('shell.redoTip')} label={t('common.redo')} disabled={!actions.canRedo} onClick={actions.onRedo}>
          <Redo2 />
        </HeaderButton>
      </div>
      <div className="flex-1" />
      <div className="flex h-full items-center">
        {actions.onOpenFeedback ? (
          <HeaderButton name="feedback" tip={t('feedback.title')} label={t('feedback.title')} onClick={actions.onOpenFeedback}>
            <MessageSquare />
          </HeaderButton>
        ) : null}
        {actions.onOpenSettings ? (
          <HeaderButton name="settings" tip={t('shell.settingsTip')} label={t('common.settings')} onClick={actions.onOpenSettings}>
            <Settings />
          </HeaderButton>
        ) : null}
        <div data-header-sep="" />
        <WindowButton name="minimize" tip={t('shell.minimize')} onClick={fire(() => win.minimize())}>
          <Minus />
        </WindowButton>
        <WindowButton
          name="maximize"
          tip={maximized ? t('shell.restore') : t('shell.maximize')}
          onClick={fire(() => win.toggleMaximize())}
        >
          <Square className="size-3!" />
        </WindowButton>
        <WindowButton name="close" tip={t('common.close')} onClick={fire(() => win.close())}>
          <X />
        </WindowButton>
      </div>
    </header>
  );
}
