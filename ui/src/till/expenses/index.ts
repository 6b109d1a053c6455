// Petty-cash expenses recorded at the till.
export { ExpenseScreen, MISSING_FIELDS_TEXT, type ExpenseScreenProps } from "./expense-screen";
