/** What the error-report benchmark (scripts/bench-reports.mjs) measures: building and taking reports, and the text checks. */
export { captureReport, errorReport, newReportBook, reportFromError, scrubPaths } from '../src/telemetry/reports';
export { cleanFeedback, hasPath, hasUrl } from '../src/telemetry/feedback';
