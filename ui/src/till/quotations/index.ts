// Open quotations: search the server's and load one into the cart. The load
// handler itself is the till's (see ../held).
export {
  QuotationsScreen,
  QUOTATION_SEARCH_DELAY_MS,
  REPLACE_CART_WARNING,
  type QuotationsScreenProps,
} from "./quotations-screen";
