// A generated catalogue in the server's bootstrap shape, the same every time
// for the same sizes: `items` items in 40 groups, `barcodes` barcodes spread
// so that every item has at least one when there are enough.

export function bigBootstrap({ items, barcodes, version = "bench-1", base = {} }) {
  const groupCount = 40;
  const itemGroups = [
    { name: "All Item Groups", item_group_name: "All Item Groups", parent_item_group: null, is_group: 1 },
  ];
  for (let g = 0; g < groupCount; g += 1) {
    const name = `Group ${String(g).padStart(2, "0")}`;
    itemGroups.push({ name, item_group_name: name, parent_item_group: "All Item Groups", is_group: 0 });
  }
  const list = [];
  for (let i = 0; i < items; i += 1) {
    const code = `ITEM-${String(i).padStart(6, "0")}`;
    const ownBarcodes = Math.floor(((i + 1) * barcodes) / items) - Math.floor((i * barcodes) / items);
    const itemBarcodes = [];
    for (let b = 0; b < ownBarcodes; b += 1) {
      itemBarcodes.push({ barcode: `89${String(i).padStart(8, "0")}${b}`, barcode_type: "EAN", uom: "Nos" });
    }
    list.push({
      item_code: code,
      item_name: `Product ${i} ${["Rice", "Oil", "Sugar", "Tea", "Soap", "Cable", "Pen"][i % 7]} ${i % 13}kg`,
      item_group: `Group ${String(i % groupCount).padStart(2, "0")}`,
      stock_uom: "Nos",
      image: null,
      image_thumbnail: null,
      has_variants: 0,
      variant_of: null,
      price: 10 + (i % 997),
      stock_qty: 100 + (i % 50),
      max_discount: i % 20,
      is_stock_item: 1,
      allow_fraction: 0,
      barcodes: itemBarcodes,
    });
  }
  return {
    ...base,
    item_groups: itemGroups,
    items: list,
    catalog_version: version,
    outlet: base.outlet ?? { company: "Bench Store", pos_profile: "Main Street", currency: "PKR" },
    payment_methods: base.payment_methods ?? [{ mode_of_payment: "Cash", default: true }],
    expense_categories: base.expense_categories ?? ["Utilities"],
    tax_template: base.tax_template ?? { name: "Sales Tax 5%", rows: [{ rate: 5 }] },
    receipt: base.receipt ?? { shop_name: "Bench Store" },
    stock_settings: base.stock_settings ?? { allow_negative_stock: 0 },
  };
}
