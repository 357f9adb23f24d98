import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Child processes rather than worker threads: a run once aborted on an assertion inside Node's own worker
    // thread code, which took the whole suite down with it.
    pool: 'forks',
    testTimeout: 60000,
  },
});
