// The sixteen server methods of the test double, each a function of the
// server's state and the request body that answers the `message` member or
// throws a Refusal (answered as an error status with a server message).
import { gunzipSync } from "node:zlib";

export const METHOD_PREFIX = "quorvanta_core.api.";

export class Refusal extends Error {
  constructor(message, status = 417) {
    super(message);
    this.status = status;
  }
}

/** The error body the till reads its message from: a JSON text of a list of JSON texts. */
export function errorBody(message, excType = "ValidationError") {
  return {
    exc_type: excType,
    _server_messages: JSON.stringify([JSON.stringify({ message, indicator: "red" })]),
  };
}

// Methods whose records carry a client_transaction_id: a repeat of an id
// that was accepted answers the first answer again and stores nothing.
export const IDEMPOTENT_METHODS = new Set([
  "sales.complete_sale",
  "returns.process_return",
  "corrections.void_sale",
  "corrections.correct_payment_method",
  "shift.open_shift",
  "shift.close_shift",
  "expenses.record_expense",
]);

function required(body, ...members) {
  for (const member of members) {
    const value = body[member];
    if (value === undefined || value === null || value === "") {
      throw new Refusal(`Missing required field: ${member}`);
    }
  }
}

function nextName(state, prefix) {
  state.counters ??= {};
  state.counters[prefix] = (state.counters[prefix] ?? 0) + 1;
  return `${prefix}-${String(state.counters[prefix]).padStart(4, "0")}`;
}

function findItem(state, code) {
  const found = state.bootstrap.items.find((entry) => entry.item_code === code);
  if (!found) throw new Refusal(`Item <b>${code}</b> not found`, 404);
  return found;
}

function findSale(state, invoice) {
  const sale = state.sales.find((entry) => entry.sales_invoice === invoice);
  if (!sale) throw new Refusal(`Sales Invoice <b>${invoice}</b> not found`, 404);
  return sale;
}

function findShift(state, name) {
  const shift = state.shifts.find((entry) => entry.name === name);
  if (!shift) throw new Refusal(`POS Shift <b>${name}</b> not found`, 404);
  return shift;
}

function submittedSale(state, invoice) {
  const sale = findSale(state, invoice);
  if (sale.status === "Cancelled") throw new Refusal(`Sales Invoice <b>${invoice}</b> is cancelled`);
  return sale;
}

function knownCashier(state, name, what = "Cashier") {
  const onRoster = state.bootstrap.cashiers.some((entry) => entry.name === name);
  const provisioned = state.provisions.some((entry) => entry.cashier === name);
  if (!onRoster && !provisioned) throw new Refusal(`${what} <b>${name}</b> not found`, 404);
}

function taxRate(state) {
  const rows = state.bootstrap.tax_template?.rows ?? [];
  return rows.reduce((sum, row) => sum + Number(row.rate || 0), 0);
}

function returnedQty(state, invoice, itemCode) {
  let total = 0;
  for (const entry of state.returns) {
    if (entry.return_against !== invoice) continue;
    for (const line of entry.lines) if (line.item_code === itemCode) total += line.qty;
  }
  return total;
}

const toCents = (amount) => Math.round(amount * 100);

/** An amount in the currency's precision, as the server books it. */
function booked(amount) {
  return toCents(amount) / 100;
}

/**
 * What the sale kept on a payment entry: the amount tendered less the change
 * given back, which is counted from the last tender and so comes off the
 * last entries first.
 */
function keptOn(sale, mode) {
  const tendered = sale.payments.reduce((sum, payment) => sum + toCents(payment.amount), 0);
  let change = Math.max(0, tendered - toCents(sale.grand_total));
  const kept = sale.payments.map((payment) => toCents(payment.amount));
  for (let at = kept.length - 1; at >= 0 && change > 0; at -= 1) {
    const given = Math.min(change, Math.max(0, kept[at]));
    kept[at] -= given;
    change -= given;
  }
  const at = sale.payments.findIndex((payment) => payment.mode_of_payment === mode);
  return at < 0 ? null : kept[at] / 100;
}

function matches(text, needle) {
  return typeof text === "string" && text.toLowerCase().includes(needle.toLowerCase());
}

const routes = {
  "device.activate"(state, body) {
    required(body, "activation_code", "device_id");
    const issued = state.activationCodes[body.activation_code];
    if (!issued) throw new Refusal("Invalid or expired activation code");
    state.devices[issued.api_key] = {
      ...issued,
      device_id: body.device_id,
      device_name: body.device_name ?? null,
    };
    state.activations.push({ ...body });
    return { ...issued };
  },

  "cashier.provision"(state, body) {
    required(body, "setup_code");
    const cashier = state.setupCodes[body.setup_code];
    if (!cashier) throw new Refusal("Invalid or expired setup code");
    state.provisions.push({ ...cashier });
    // A provisioned cashier joins the till's roster, as on the real server,
    // so the next bootstrap keeps their PIN on the till.
    if (!state.bootstrap.cashiers.some((entry) => entry.name === cashier.cashier)) {
      state.bootstrap.cashiers.push({
        name: cashier.cashier,
        cashier_name: cashier.cashier_name,
        pos_role: cashier.pos_role,
      });
    }
    return { ...cashier };
  },

  "cashier.reset_pin"(state, body) {
    required(body, "setup_code");
    const cashier = state.resetCodes[body.setup_code];
    if (!cashier) throw new Refusal("Invalid or expired reset code");
    return { ...cashier };
  },

  "device.report_update_status"(state, body) {
    required(body, "status");
    state.updateStatuses.push(body.status);
    return null;
  },

  "bootstrap.bootstrap"(state) {
    return structuredClone(state.bootstrap);
  },

  "sales.complete_sale"(state, body) {
    required(body, "client_transaction_id", "posting_date", "posting_time", "cashier", "shift");
    if (!Array.isArray(body.items) || body.items.length === 0) throw new Refusal("A sale needs at least one item");
    if (!Array.isArray(body.payments) || body.payments.length === 0) throw new Refusal("A sale needs a payment");
    findShift(state, body.shift);
    knownCashier(state, body.cashier);
    const stocked = body.items.map((line) => ({ line, item: findItem(state, line.item_code) }));
    const allowNegative = String(state.bootstrap.stock_settings?.allow_negative_stock) === "1";
    for (const { line, item } of stocked) {
      if (item.is_stock_item && !allowNegative && line.qty > item.stock_qty) {
        throw new Refusal(`Not enough stock of <b>${item.item_name}</b>: ${item.stock_qty} available`);
      }
    }
    if (body.quotation) {
      const quotation = state.quotations.find((entry) => entry.name === body.quotation);
      if (!quotation) throw new Refusal(`Quotation <b>${body.quotation}</b> not found`, 404);
      quotation.status = "Ordered";
    }
    for (const { line, item } of stocked) if (item.is_stock_item) item.stock_qty -= line.qty;
    if (body.customer_mobile && !state.customers.some((entry) => entry.mobile_no === body.customer_mobile)) {
      state.customers.push({
        customer_name: body.customer_name ?? body.customer_mobile,
        mobile_no: body.customer_mobile,
      });
    }
    const net =
      body.items.reduce((sum, line) => sum + line.qty * line.rate, 0) *
      (1 - (body.additional_discount_percentage ?? 0) / 100);
    const salesInvoice = nextName(state, "SINV");
    state.sales.push({
      sales_invoice: salesInvoice,
      client_transaction_id: body.client_transaction_id,
      posting_date: body.posting_date,
      posting_time: body.posting_time,
      shift: body.shift,
      cashier: body.cashier,
      lines: stocked.map(({ line, item }) => ({
        item_code: line.item_code,
        item_name: item.item_name,
        qty: line.qty,
        rate: line.rate,
      })),
      payments: body.payments.map((payment) => ({ ...payment })),
      grand_total: booked(net * (1 + taxRate(state) / 100)),
      status: "Submitted",
      body: structuredClone(body),
    });
    return { sales_invoice: salesInvoice };
  },

  "customer.search_customers_pos"(state, body) {
    const query = String(body.query ?? "").trim();
    if (query === "") return [];
    return state.customers
      .filter((entry) => entry.mobile_no.includes(query))
      .map((entry) => ({ customer_name: entry.customer_name, mobile_no: entry.mobile_no }));
  },

  "quotation.find_open_quotations"(state, body) {
    const search = typeof body.search === "string" ? body.search.trim() : "";
    return state.quotations
      .filter((entry) => entry.status === "Open")
      .filter(
        (entry) =>
          search === "" ||
          [entry.name, entry.inquirer_name, entry.inquirer_phone].some((text) => matches(text, search)),
      )
      .map(({ status: _status, ...quotation }) => structuredClone(quotation));
  },

  "returns.find_returnable_sale"(state, body) {
    required(body, "query");
    const sale = submittedSale(state, String(body.query).trim());
    return {
      sales_invoice: sale.sales_invoice,
      posting_date: sale.posting_date,
      grand_total: sale.grand_total,
      lines: sale.lines.map((line) => {
        const already = returnedQty(state, sale.sales_invoice, line.item_code);
        return { ...line, already_returned_qty: already, returnable_qty: Math.max(0, line.qty - already) };
      }),
      payments: sale.payments.map((payment) => ({ ...payment })),
    };
  },

  "returns.process_return"(state, body) {
    required(
      body,
      "client_transaction_id",
      "original_invoice",
      "posting_date",
      "posting_time",
      "cashier",
      "approved_by",
    );
    const sale = submittedSale(state, body.original_invoice);
    knownCashier(state, body.approved_by, "Approver");
    if (!Array.isArray(body.lines) || body.lines.length === 0) throw new Refusal("Select at least one item to return");
    const lines = body.lines.map((line) => {
      const sold = sale.lines.find((entry) => entry.item_code === line.item_code);
      if (!sold) throw new Refusal(`Item <b>${line.item_code}</b> is not on ${sale.sales_invoice}`);
      const returnable = sold.qty - returnedQty(state, sale.sales_invoice, line.item_code);
      if (!(line.qty > 0) || line.qty > returnable) {
        throw new Refusal(`Cannot return ${line.qty} of <b>${sold.item_name}</b>: ${returnable} returnable`);
      }
      return { item_code: line.item_code, qty: line.qty, rate: sold.rate };
    });
    for (const line of lines) {
      const item = state.bootstrap.items.find((entry) => entry.item_code === line.item_code);
      if (item?.is_stock_item) item.stock_qty += line.qty;
    }
    // The return carries the sale's own discount and tax: its share of the
    // sale's grand total, as the lines' value is of the sale's.
    const sold = sale.lines.reduce((sum, line) => sum + line.qty * line.rate, 0);
    const returned = lines.reduce((sum, line) => sum + line.qty * line.rate, 0);
    const record = {
      sales_invoice: nextName(state, "SINV-RET"),
      grand_total: -booked(sold > 0 ? (returned * sale.grand_total) / sold : returned),
      return_against: sale.sales_invoice,
      client_transaction_id: body.client_transaction_id,
      lines,
      body: structuredClone(body),
    };
    state.returns.push(record);
    return {
      sales_invoice: record.sales_invoice,
      grand_total: record.grand_total,
      return_against: record.return_against,
    };
  },

  "corrections.void_sale"(state, body) {
    required(body, "client_transaction_id", "original_invoice", "cashier", "approved_by", "reason");
    const sale = submittedSale(state, body.original_invoice);
    knownCashier(state, body.approved_by, "Approver");
    sale.status = "Cancelled";
    for (const line of sale.lines) {
      const item = state.bootstrap.items.find((entry) => entry.item_code === line.item_code);
      if (item?.is_stock_item) item.stock_qty += line.qty;
    }
    const answer = {
      correction: nextName(state, "POS-COR"),
      correction_type: "Void Sale",
      original_invoice: sale.sales_invoice,
    };
    state.corrections.push({
      ...answer,
      client_transaction_id: body.client_transaction_id,
      body: structuredClone(body),
    });
    return answer;
  },

  "corrections.correct_payment_method"(state, body) {
    required(
      body,
      "client_transaction_id",
      "original_invoice",
      "cashier",
      "approved_by",
      "wrong_mode_of_payment",
      "correct_mode_of_payment",
    );
    const sale = submittedSale(state, body.original_invoice);
    knownCashier(state, body.approved_by, "Approver");
    const kept = keptOn(sale, body.wrong_mode_of_payment);
    if (kept === null) throw new Refusal(`${sale.sales_invoice} has no payment by ${body.wrong_mode_of_payment}`);
    if (!(body.amount > 0) || body.amount > kept) throw new Refusal(`Amount must be between 0 and ${kept}`);
    const answer = {
      correction: nextName(state, "POS-COR"),
      correction_type: "Payment Method Correction",
      original_invoice: sale.sales_invoice,
      journal_entry: nextName(state, "JV"),
    };
    state.corrections.push({
      ...answer,
      client_transaction_id: body.client_transaction_id,
      body: structuredClone(body),
    });
    return answer;
  },

  "shift.open_shift"(state, body) {
    required(body, "client_transaction_id", "cashier", "opening_time");
    knownCashier(state, body.cashier);
    const name = nextName(state, "POS-SHIFT");
    state.shifts.push({
      name,
      client_transaction_id: body.client_transaction_id,
      cashier: body.cashier,
      opening_float: body.opening_float,
      opening_time: body.opening_time,
      status: "Open",
      closing: null,
    });
    return { name };
  },

  "shift.close_shift"(state, body) {
    required(body, "client_transaction_id", "shift");
    const shift = findShift(state, body.shift);
    if (shift.status === "Closed") throw new Refusal(`POS Shift <b>${shift.name}</b> is already closed`);
    shift.status = "Closed";
    shift.closing = structuredClone(body);
    return { name: shift.name };
  },

  "expenses.record_expense"(state, body) {
    required(body, "client_transaction_id", "shift", "cashier", "approved_by", "category", "expense_time");
    findShift(state, body.shift);
    knownCashier(state, body.approved_by, "Approver");
    if (!state.bootstrap.expense_categories.includes(body.category)) {
      throw new Refusal(`Unknown expense category <b>${body.category}</b>`);
    }
    if (!(body.amount > 0)) throw new Refusal("Amount must be greater than 0");
    const expense = nextName(state, "POS-EXP");
    state.expenses.push({ expense, ...structuredClone(body) });
    return { expense };
  },

  "backup.upload_backup"(state, body) {
    required(body, "trigger", "payload_base64");
    let payload = null;
    try {
      payload = JSON.parse(gunzipSync(Buffer.from(body.payload_base64, "base64")).toString("utf8"));
    } catch {
      throw new Refusal("The backup payload is not gzip-compressed JSON");
    }
    state.backups.push({ trigger: body.trigger, app_version: body.app_version ?? null, payload });
    return null;
  },
};

export const METHOD_NAMES = Object.keys(routes);

/** The short name ("sales.complete_sale") of a full or short method name. */
export function shortMethodName(name) {
  return name.startsWith(METHOD_PREFIX) ? name.slice(METHOD_PREFIX.length) : name;
}

export function routeFor(shortName) {
  return Object.hasOwn(routes, shortName) ? routes[shortName] : null;
}
