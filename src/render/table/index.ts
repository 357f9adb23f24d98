/** The table dialect, the table view record and the number and date formats. */
export {
  AUTO_COLUMN_CHARS,
  annotateTable,
  cellDisplayText,
  cellPlainText,
  cellSourceText,
  columnValues,
  compareCells,
  displayWidth,
  forEachTable,
  parseCommentSettings,
  readTable,
  settingsComment,
  tableDialect,
  tableKey,
  type CommentSettings,
  type TableModel,
} from './dialect';
export { formatCell, formatDate, formatNumber, localeSeparators, numberValueOf, parseNumber, type NumberValue } from './formats';
export {
  MIN_COLUMN_PX,
  emptyTableView,
  tableViewOf,
  withFilter,
  withReset,
  withSelection,
  withSort,
  withWidth,
  type ColumnMap,
  type RowSelection,
  type TableSort,
  type TableView,
} from './view';
