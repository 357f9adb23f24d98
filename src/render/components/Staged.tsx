/**
 * Staged mounting of a huge table or list (see `staging`): the block mounts the parts of its first stage, then one
 * stage more each frame, each built as a transition (React builds it in slices, the page answers meanwhile). A press,
 * a key or the focus inside it mounts the rest at once, so editing and selection always meet the whole block.
 */
import {
  cloneElement,
  isValidElement,
  startTransition,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type Ref,
  type RefObject,
} from 'react';
import { useComposedRefs } from '@radix-ui/react-compose-refs';
import { flushSync } from 'react-dom';
import type { Element } from 'hast';
import { StageLimitContext, StagingContext } from '../contexts';
import { firstStageLimit, mountedUpTo, nextStageLimit, nextStageStep, STAGE_CHARS, stagesOf, type DocStage } from '../staging';
import type { HNode } from '../tree';
import { LAZY_RUN_EVENT } from './LazyRun';

/**
 * A document's staging gate: open when the view opens the document at its top (`allow`), closed after the first
 * commit of its whole rendering (`settled`) once its own stages (below) are in. Blocks mounted later (an edit, a
 * filter, a return to a place far down) mount whole, as the reader's place then depends on them.
 *
 * A long document opened at its top mounts in stages too (`StageLimitContext`): once its whole rendering is in, one
 * stage more each frame, built as a transition. A press or a key on its scroll area, or the focus inside `root`,
 * mounts the rest at once;
 * when the last stage is in, `root` is told (`LAZY_RUN_EVENT`) so that other parts of the page redo their work.
 * @param size the document's length in characters
 */
export function StagingScope({
  allow,
  settled,
  size = 0,
  root,
  children,
}: {
  allow: boolean;
  settled: boolean;
  size?: number;
  root?: RefObject<HTMLElement | null>;
  children?: ReactNode;
}) {
  const gate = useRef<{ on: boolean } | null>(null);
  gate.current ??= { on: allow };
  const [limit, setLimit] = useState(() => firstStageLimit(allow, size));
  const staging = limit !== Number.POSITIVE_INFINITY;
  // Blocks that come with the document's own stages are still part of its opening.
  useLayoutEffect(() => {
    if (settled && !staging && gate.current) gate.current.on = false;
  });
  // The least offset the levels of the last stage held back, and whether any ever did.
  const [waiting] = useState(() => ({ least: Number.POSITIVE_INFINITY, held: false }));
  const stage = useMemo<DocStage | null>(() => (staging ? { limit, waiting } : null), [staging, limit, waiting]);
  // The step of the next stage, and when the last one was asked for.
  const pace = useRef({ step: STAGE_CHARS, asked: 0 });
  useEffect(() => {
    if (!settled || !staging) return;
    const next = (now: number) => {
      // A huge block mounting its own stages goes first: a stage of the document would start its work anew.
      if (root?.current?.querySelector('[data-staging]')) {
        pace.current.asked = 0;
        frame = requestAnimationFrame(next);
        return;
      }
      const own = pace.current;
      if (own.asked > 0) own.step = nextStageStep(own.step, now - own.asked);
      own.asked = now;
      const { least } = waiting;
      waiting.least = Number.POSITIVE_INFINITY;
      startTransition(() => setLimit((at) => nextStageLimit(at, size, least, own.step)));
    };
    let frame = requestAnimationFrame(next);
    return () => cancelAnimationFrame(frame);
  }, [settled, staging, limit, size, root]);
  // After the commit: `root` is the scope's parent, whose ref is set after the scope's layout effects.
  useEffect(() => {
    const element = root?.current;
    if (!staging || !element) return;
    element.setAttribute('data-staging', '');
    const finish = () => flushSync(() => setLimit(Number.POSITIVE_INFINITY));
    // A press on its scroll area (its scroll bar too) or a key there (End, Page Down) reaches the real end.
    const area = element.closest<HTMLElement>('.doc-scroll') ?? element;
    area.addEventListener('pointerdown', finish, true);
    area.addEventListener('keydown', finish, true);
    element.addEventListener('focusin', finish, true);
    return () => {
      element.removeAttribute('data-staging');
      area.removeEventListener('pointerdown', finish, true);
      area.removeEventListener('keydown', finish, true);
      element.removeEventListener('focusin', finish, true);
    };
  }, [staging, root]);
  useEffect(() => {
    // Told once, and only when blocks came in late (by stages or all at once): a document whose first stage held
    // everything is whole already.
    if (staging || !waiting.held) return;
    waiting.held = false;
    root?.current?.dispatchEvent(new Event(LAZY_RUN_EVENT, { bubbles: true }));
  }, [staging, root, waiting]);
  return (
    <StagingContext.Provider value={gate.current}>
      <StageLimitContext.Provider value={stage}>{children}</StageLimitContext.Provider>
    </StagingContext.Provider>
  );
}

/** A level of a document's blocks (the nodes and their elements, in the same order) as far as its stages are in. */
export function StagedBlocks({ nodes, children }: { nodes: readonly HNode[]; children: ReactNode[] }) {
  const stage = useContext(StageLimitContext);
  return <>{children.slice(0, mountedUpTo(nodes, stage))}</>;
}

/** What a staged block's element takes while it stages: the mark and the handlers that finish it. */
export interface StageProps {
  'data-staging'?: '';
  onPointerDownCapture?: () => void;
  onKeyDownCapture?: () => void;
  onFocusCapture?: () => void;
}

/**
 * The stage of a block as it mounts.
 * @param node the block's HTML tree node (marked by `markStages`)
 * @param element the block's element, told when the last stage is in (`LAZY_RUN_EVENT`, bubbling: other parts of
 *   the page redo their work on the mounted elements)
 * @returns how many parts to mount (null: all) and what its element takes
 */
export function useStage(node: Element | undefined, element: RefObject<HTMLElement | null>): { upTo: number | null; props: StageProps } {
  const ends = stagesOf(node);
  const gate = useContext(StagingContext);
  const [stage, setStage] = useState(() => (ends && gate?.on ? 0 : Number.POSITIVE_INFINITY));
  const staging = !!ends && stage < ends.length - 1;
  useEffect(() => {
    if (!staging) return;
    const frame = requestAnimationFrame(() => startTransition(() => setStage((s) => s + 1)));
    return () => cancelAnimationFrame(frame);
  }, [stage, staging]);
  const staged = useRef(staging);
  useEffect(() => {
    if (staged.current && !staging) element.current?.dispatchEvent(new Event(LAZY_RUN_EVENT, { bubbles: true }));
    staged.current = staging;
  }, [staging, element]);
  if (!staging) return { upTo: null, props: {} };
  const finish = () => flushSync(() => setStage(Number.POSITIVE_INFINITY));
  return {
    upTo: ends[stage],
    props: { 'data-staging': '', onPointerDownCapture: finish, onKeyDownCapture: finish, onFocusCapture: finish },
  };
}

/** The children up to the `count`-th element (text between elements kept); all of them for null. */
export function firstParts(children: ReactNode, count: number | null): ReactNode {
  if (count === null || !Array.isArray(children)) return children;
  let seen = 0;
  for (let i = 0; i < children.length; i++) {
    if (isValidElement(children[i]) && ++seen > count) return children.slice(0, i);
  }
  return children;
}

/** A table's children with the rows of its last body cut to `count` (all of them for null). */
export function withFirstRows(children: ReactNode, count: number | null): ReactNode {
  if (count === null || !Array.isArray(children)) return children;
  let body = -1;
  children.forEach((child, i) => {
    if (isValidElement(child) && child.type === 'tbody') body = i;
  });
  if (body < 0) return children;
  const tbody = children[body] as ReactElement<{ children?: ReactNode }>;
  const out = [...children];
  out[body] = cloneElement(tbody, { children: firstParts(tbody.props.children, count) });
  return out;
}

type Props = { node?: Element; children?: ReactNode; ref?: Ref<HTMLElement>; [key: string]: unknown };

/** A list; a huge one mounts its items in stages. */
export function MdList({ node, children, ref: given, ...props }: Props) {
  const ref = useRef<HTMLElement>(null);
  const refs = useComposedRefs(ref, given);
  const { upTo, props: stage } = useStage(node, ref);
  const Tag = node?.tagName === 'ol' ? 'ol' : 'ul';
  return (
    <Tag {...props} {...stage} ref={refs as never}>
      {firstParts(children, upTo)}
    </Tag>
  );
}
