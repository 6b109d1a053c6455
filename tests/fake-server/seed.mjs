// What the business-server test double knows before any till talks to it: one
// enrolled till, codes a till can use, a small catalogue and the shop's
// settings, a few customers and quotations, and one earlier sale to return.

export const SEED_DEVICE = {
  device: "POS-DEV-0001",
  api_key: "fake-api-key",
  api_secret: "fake-api-secret",
  pos_profile: "Main Street",
};

/** The seed, with `extraItems` generated items after the six hand-made ones. */
export function createSeed({ extraItems = 0 } = {}) {
  const seed = {
    // api_key -> the till that holds it
    devices: {
      [SEED_DEVICE.api_key]: { ...SEED_DEVICE, device_id: null, device_name: "Seed till" },
    },
    // activation code -> the credentials the server issues for it
    activationCodes: {
      "ACT-TEST-0001": {
        device: "POS-DEV-0002",
        api_key: "key-0002",
        api_secret: "secret-0002",
        pos_profile: "Main Street",
      },
    },
    setupCodes: {
      "CASH-12345": { cashier: "CSH-0003", cashier_name: "Bilal Ahmed", role: "Cashier", pos_role: "Cashier" },
      "MGR1-23456": { cashier: "CSH-0004", cashier_name: "Sana Malik", role: "Manager", pos_role: "Manager" },
    },
    resetCodes: {
      "RST1-11111": { cashier: "CSH-0002", cashier_name: "Omar Farooq", pos_role: "Cashier" },
      "RST1-22222": { cashier: "CSH-0001", cashier_name: "Ayesha Khan", pos_role: "Manager" },
    },
    bootstrap: {
      item_groups: [
        { name: "All Item Groups", item_group_name: "All Item Groups", parent_item_group: null, is_group: 1 },
        { name: "Groceries", item_group_name: "Groceries", parent_item_group: "All Item Groups", is_group: 0 },
        { name: "Electronics", item_group_name: "Electronics", parent_item_group: "All Item Groups", is_group: 0 },
        { name: "Services", item_group_name: "Services", parent_item_group: "All Item Groups", is_group: 0 },
      ],
      items: [
        item("RICE-5KG", "Basmati Rice 5kg", "Groceries", 1850, 40, 10, {
          barcodes: [barcode("8964000000011")],
          image_thumbnail: "/files/rice-5kg-thumb.png",
        }),
        item("OIL-1L", "Cooking Oil 1L", "Groceries", 620, 3, 5, {
          barcodes: [barcode("8964000000028"), barcode("8964000000035", "Box")],
        }),
        item("SUGAR-LOOSE", "Loose Sugar", "Groceries", 160, 25.5, 0, { stock_uom: "Kg", allow_fraction: 1 }),
        item("CHARGER-USB", "USB Phone Charger", "Electronics", 1200, 2, 15, {
          barcodes: [barcode("4006381333931", "EAN")],
        }),
        item("GIFT-WRAP", "Gift Wrapping", "Services", 50, 0, 0, { is_stock_item: 0 }),
        item("SAMPLE-PACK", "Sample Pack", "Groceries", null, 10, 0),
      ],
      catalog_version: "2025-03-07 09:00:00",
      outlet: { company: "Quorvanta Demo Store", pos_profile: "Main Street", currency: "PKR" },
      payment_methods: [
        { mode_of_payment: "Cash", default: true },
        { mode_of_payment: "Card", default: false },
      ],
      expense_categories: ["Utilities", "Supplies", "Transport"],
      tax_template: { name: "Sales Tax 5%", rows: [{ rate: 5 }] },
      receipt: {
        shop_name: "Quorvanta Demo Store",
        header_note: "Thank you for shopping with us",
        address_lines: ["12 Main Street", "Lahore"],
        tax_id: "NTN 1234567-8",
        phone: "042-1234567",
        footer: "No refunds without receipt.\nExchange within 7 days.",
        show_cashier: 1,
        show_item_codes: 0,
        show_tax_breakdown: 1,
      },
      stock_settings: { allow_negative_stock: 0 },
      cashiers: [
        { name: "CSH-0001", cashier_name: "Ayesha Khan", pos_role: "Manager" },
        { name: "CSH-0002", cashier_name: "Omar Farooq", pos_role: "Cashier" },
      ],
      backup_config: { enabled: true, backups_per_day: 2 },
    },
    customers: [
      { customer_name: "Zainab Ali", mobile_no: "03001234567" },
      { customer_name: "Usman Tariq", mobile_no: "03219876543" },
    ],
    quotations: [
      {
        name: "SAL-QTN-0001",
        inquirer_name: "Hamza Iqbal",
        inquirer_phone: "03111234567",
        valid_till: "2099-12-31",
        grand_total: 3700,
        items: [{ item_code: "RICE-5KG", item_name: "Basmati Rice 5kg", qty: 2, rate: 1850 }],
        status: "Open",
      },
      {
        name: "SAL-QTN-0002",
        inquirer_name: null,
        inquirer_phone: "03334445556",
        valid_till: null,
        grand_total: 1140,
        items: [
          { item_code: "CHARGER-USB", item_name: "USB Phone Charger", qty: 1, rate: 1020 },
          { item_code: "GIFT-WRAP", item_name: "Gift Wrapping", qty: 1, rate: 120 },
        ],
        status: "Open",
      },
    ],
    // Sales the server holds. The earlier one is there so a return can be looked up.
    sales: [
      {
        sales_invoice: "SINV-0001",
        client_transaction_id: null,
        posting_date: "2025-03-01",
        posting_time: "10:15:00",
        shift: null,
        cashier: "CSH-0002",
        lines: [
          { item_code: "RICE-5KG", item_name: "Basmati Rice 5kg", qty: 2, rate: 1850 },
          { item_code: "OIL-1L", item_name: "Cooking Oil 1L", qty: 1, rate: 620 },
        ],
        payments: [{ mode_of_payment: "Cash", amount: 4320 }],
        grand_total: 4320,
        status: "Submitted",
        body: null,
      },
    ],
    // Last number used per name prefix; the earlier sale above is SINV-0001.
    counters: { SINV: 1 },
    shifts: [],
    expenses: [],
    returns: [],
    corrections: [],
    backups: [],
    updateStatuses: [],
    activations: [],
    provisions: [],
  };
  seed.bootstrap.items.push(...generatedItems(extraItems));
  return seed;
}

/**
 * `count` plain items, the same every time: GEN-00001 "Generated Item 1" with
 * barcode 2000000000011, and so on, spread over the three groups.
 */
export function generatedItems(count) {
  const groups = ["Groceries", "Electronics", "Services"];
  const list = [];
  for (let i = 1; i <= count; i += 1) {
    const number = String(i).padStart(5, "0");
    list.push(
      item(`GEN-${number}`, `Generated Item ${i}`, groups[i % groups.length], 100 + (i % 90), 50, 0, {
        barcodes: [barcode(`20000000${number}`)],
      }),
    );
  }
  return list;
}

export function barcode(code, barcodeType = null, uom = null) {
  return { barcode: code, barcode_type: barcodeType, uom };
}

export function item(code, name, group, price, stock, maxDiscount, extra = {}) {
  return {
    item_code: code,
    item_name: name,
    item_group: group,
    stock_uom: "Nos",
    image: null,
    image_thumbnail: null,
    has_variants: 0,
    variant_of: null,
    price,
    stock_qty: stock,
    max_discount: maxDiscount,
    is_stock_item: 1,
    allow_fraction: 0,
    barcodes: [],
    ...extra,
  };
}
