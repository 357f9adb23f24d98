/**
 * Runs `work` with React's test mode off: its scheduler then runs as in a page, building transitions in slices
 * between the page's own tasks, which a test inside `act` never sees.
 */
export async function outsideAct<T>(work: () => Promise<T>): Promise<T> {
  const environment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  const was = environment.IS_REACT_ACT_ENVIRONMENT;
  environment.IS_REACT_ACT_ENVIRONMENT = false;
  try {
    return await work();
  } finally {
    environment.IS_REACT_ACT_ENVIRONMENT = was;
  }
}
