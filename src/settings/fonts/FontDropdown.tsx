/** The font slot's choice: a button and, while open, a searchable list of fixed options and named groups. */
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ButtonHTMLAttributes } from 'react';
import type { I18nKey } from '../../common/i18n';
import { useTranslate } from '../translator';

export interface FontGroup {
  title: I18nKey;
  options: string[];
}

export interface FontDropdownProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'value' | 'onChange' | 'title'> {
  /** Options shown first: value and the key of their label. */
  fixed: readonly (readonly [string, I18nKey])[];
  groups: readonly FontGroup[];
  value: string;
  onChange: (value: string) => void;
  /** The list's title, already translated. */
  title: string;
  /** A search field whose Enter picks any typed name. */
  free: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function FontDropdown({ fixed, groups, value, onChange, title, free, open, onOpenChange, ...buttonProps }: FontDropdownProps) {
  const t = useTranslate();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const shown = fixed.find(([v]) => v === value);
  const close = (picked?: string) => {
    if (picked !== undefined && picked !== value) onChange(picked);
    onOpenChange(false);
    requestAnimationFrame(() => buttonRef.current?.focus());
  };
  return (
    <>
      <button
        type="button"
        className="set-ddval"
        ref={buttonRef}
        data-open={open ? '' : undefined}
        {...buttonProps}
        onClick={(e) => {
          e.stopPropagation();
          onOpenChange(true);
        }}
      >
        {shown ? t(shown[1]) : value}
      </button>
      {open ? <FontList fixed={fixed} groups={groups} value={value} title={title} free={free} onClose={close} /> : null}
    </>
  );
}

interface FontListProps {
  fixed: FontDropdownProps['fixed'];
  groups: FontDropdownProps['groups'];
  value: string;
  title: string;
  free: boolean;
  /** Closes the list, picking a value when given. */
  onClose: (picked?: string) => void;
}

function FontList({ fixed, groups, value, title, free, onClose }: FontListProps) {
  const t = useTranslate();
  const known = fixed.some(([v]) => v === value) || groups.some((g) => g.options.includes(value));
  const [search, setSearch] = useState(known ? '' : value);
  const panelRef = useRef<HTMLDivElement>(null);
  const titleId = useRef(`font-list-${Math.random().toString(36).slice(2)}`).current;

  const query = search.trim().toLowerCase();
  const matches = (label: string) => label.toLowerCase().includes(query);
  const shownGroups = groups.map((g) => ({ ...g, options: g.options.filter(matches) })).filter((g) => g.options.length > 0);
  const anyGrouped = groups.some((g) => g.options.length > 0);

  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    panel.querySelector<HTMLElement>('.set-ddopt[data-sel]')?.scrollIntoView?.({ block: 'nearest' });
    panel.querySelector<HTMLElement>('.set-ddsearch input, .set-ddopt')?.focus();
  }, []);

  const items = () => [...(panelRef.current?.querySelectorAll<HTMLElement>('.set-ddsearch input, .set-ddopt') ?? [])];
  const onKey = (e: KeyboardEvent) => {
    // Keys inside the list are the list's alone.
    e.stopPropagation();
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const target = e.target as HTMLElement;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = e.key === 'ArrowDown' ? Math.min(list.length - 1, at + 1) : Math.max(0, at - 1);
      list[next]?.focus();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if ((e.key === 'Enter' || e.key === ' ') && target.classList.contains('set-ddopt')) {
      e.preventDefault();
      onClose(target.dataset.v ?? '');
    } else if (e.key === 'Enter' && target.tagName === 'INPUT') {
      e.preventDefault();
      const typed = search.trim();
      if (typed !== '') onClose(typed);
    }
  };

  const option = (v: string, label: string) => (
    <div
      key={`o-${v}`}
      className="set-ddopt"
      role="option"
      tabIndex={-1}
      data-v={v}
      data-sel={v === value && known ? '' : undefined}
      aria-selected={v === value && known}
      onClick={() => onClose(v)}
    >
      {label}
    </div>
  );

  return (
    <div
      className="set-veil"
      onClick={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget) onClose();
      }}
      onKeyDown={onKey}
    >
      <div className="set-sub" role="listbox" aria-labelledby={titleId} ref={panelRef}>
        <div className="set-subttl" id={titleId}>
          {title}
        </div>
        {free ? (
          <div className="set-ddsearch" data-sel={known ? undefined : ''}>
            <input type="text" value={search} placeholder={t('set.search')} aria-label={t('set.search')} onChange={(e) => setSearch(e.target.value)} />
          </div>
        ) : null}
        <div className="set-ddlist" data-fixed={anyGrouped ? '' : undefined}>
          {fixed.map(([v, key]) => option(v, t(key)))}
          {shownGroups.map((g) => [
            <div key={`g-${g.title}`} className="set-ddgrp">
              {t(g.title)}
            </div>,
            ...g.options.map((v) => option(v, v)),
          ])}
        </div>
      </div>
    </div>
  );
}
