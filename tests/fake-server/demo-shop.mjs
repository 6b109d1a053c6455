// The shop the demo business server starts with: the test seed (setup codes,
// quotations, an earlier sale to return) with a fuller catalogue in more
// groups and an activation code of its own for the demo till.
import { barcode, createSeed, item } from "./seed.mjs";

/** The activation code proper that the demo till is enrolled with. */
export const DEMO_ACTIVATION = "DEMO-TILL-0001";

/** What the banner offers a newcomer; all of them are in the seed. */
export const DEMO_CODES = {
  cashier: { setupCode: "CASH-12345", name: "Bilal Ahmed" },
  manager: { setupCode: "MGR1-23456", name: "Sana Malik" },
  quotation: "SAL-QTN-0001",
  returnableSale: "SINV-0001",
  barcode: "8964000000011",
};

const groups = ["Beverages", "Snacks", "Household", "Personal Care"];

// [code, name, group, price, stock, max discount %, barcode body (12 digits) or null, extra]
const shelf = [
  ["TEA-950G", "Black Tea 950g", "Groceries", 1450, 30, 5, "896400000104"],
  ["FLOUR-10KG", "Wheat Flour 10kg", "Groceries", 1320, 25, 0, "896400000105"],
  ["LENTILS-1KG", "Red Lentils 1kg", "Groceries", 390, 40, 5, "896400000106"],
  ["SALT-800G", "Iodised Salt 800g", "Groceries", 70, 80, 0, "896400000107"],
  ["EGGS-12", "Eggs (dozen)", "Groceries", 420, 20, 0, "896400000108"],
  ["CHICKPEAS-LOOSE", "Loose Chickpeas", "Groceries", 320, 18.5, 0, null, { stock_uom: "Kg", allow_fraction: 1 }],
  ["WATER-1.5L", "Mineral Water 1.5L", "Beverages", 110, 120, 0, "896400000201"],
  ["COLA-1.5L", "Cola 1.5L", "Beverages", 210, 60, 5, "896400000202"],
  ["JUICE-1L", "Mango Juice 1L", "Beverages", 330, 35, 10, "896400000203"],
  ["MILK-1L", "UHT Milk 1L", "Beverages", 290, 48, 0, "896400000204"],
  ["COFFEE-100G", "Instant Coffee 100g", "Beverages", 980, 12, 10, "896400000205"],
  ["CHIPS-SALTED", "Salted Crisps 75g", "Snacks", 100, 90, 0, "896400000301"],
  ["BISCUITS-FAMILY", "Family Biscuits Pack", "Snacks", 260, 45, 5, "896400000302"],
  ["NIMKO-250G", "Spicy Nimko 250g", "Snacks", 240, 30, 5, "896400000303"],
  ["CHOCOLATE-BAR", "Milk Chocolate Bar", "Snacks", 180, 70, 0, "896400000304"],
  ["DETERGENT-1KG", "Washing Powder 1kg", "Household", 560, 22, 10, "896400000401"],
  ["DISHWASH-500ML", "Dishwashing Liquid 500ml", "Household", 340, 26, 10, "896400000402"],
  ["TISSUE-ROLLS-4", "Toilet Tissue (4 rolls)", "Household", 450, 16, 5, "896400000403"],
  // The code the till's search field gives as its example ("3*SKU010").
  ["SKU010", "Kitchen Sponges (3)", "Household", 120, 50, 5, "896400000405"],
  ["BULB-LED-12W", "LED Bulb 12W", "Household", 390, 40, 15, "896400000404"],
  ["SOAP-BAR", "Bath Soap 120g", "Personal Care", 150, 60, 0, "896400000501"],
  ["SHAMPOO-360ML", "Shampoo 360ml", "Personal Care", 720, 14, 10, "896400000502"],
  ["TOOTHPASTE-150G", "Toothpaste 150g", "Personal Care", 310, 33, 5, "896400000503"],
  ["CABLE-USB-C", "USB-C Cable 1m", "Electronics", 650, 9, 15, "896400000601"],
  ["EARPHONES", "Wired Earphones", "Electronics", 890, 6, 15, "896400000602"],
  ["BATTERY-AA-4", "AA Batteries (4)", "Electronics", 480, 1, 10, "896400000603"],
  ["CARRY-BAG", "Cloth Carry Bag", "Services", 90, 0, 0, null, { is_stock_item: 0 }],
  ["HOME-DELIVERY", "Home Delivery", "Services", 200, 0, 0, null, { is_stock_item: 0 }],
];

/** An EAN-13 code: the twelve digits and their check digit. */
export function ean13(body) {
  const sum = [...body].reduce((total, digit, at) => total + Number(digit) * (at % 2 === 0 ? 1 : 3), 0);
  return body + String((10 - (sum % 10)) % 10);
}

// A picture's colour by item group.
const groupColours = {
  Groceries: "#b45309",
  Beverages: "#0369a1",
  Snacks: "#be123c",
  Household: "#4d7c0f",
  "Personal Care": "#7e22ce",
  Electronics: "#334155",
};

const PICTURES = "/files/demo/";

const escapeXml = (text) =>
  text.replace(/[&<>"']/g, (char) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" })[char]);

/**
 * The picture the demo server serves at `path`: an item's initials on its
 * group's colour, for every item whose thumbnail names that path; null for
 * any other path.
 */
export function demoPicture(path, shop) {
  const item = shop.bootstrap.items.find((entry) => entry.image_thumbnail === path);
  if (!item) return null;
  const initials = item.item_name
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => word[0])
    .join("")
    .toUpperCase();
  const colour = groupColours[item.item_group] ?? "#52525b";
  const body =
    `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">` +
    `<rect width="200" height="200" rx="24" fill="${colour}"/>` +
    `<text x="100" y="100" dy="0.35em" text-anchor="middle" font-family="sans-serif" font-size="80" ` +
    `font-weight="bold" fill="#ffffff">${escapeXml(initials)}</text></svg>`;
  return { contentType: "image/svg+xml", body };
}

/** The demo shop's state, the same every time. */
export function createDemoShop() {
  const shop = createSeed();
  shop.activationCodes[DEMO_ACTIVATION] = {
    device: "POS-DEMO-0001",
    api_key: "demo-key-0001",
    api_secret: "demo-secret-0001",
    pos_profile: "Main Street",
  };
  for (const name of groups) {
    shop.bootstrap.item_groups.push({ name, item_group_name: name, parent_item_group: "All Item Groups", is_group: 0 });
  }
  for (const [code, name, group, price, stock, maxDiscount, body, extra = {}] of shelf) {
    const barcodes = body === null ? [] : [barcode(ean13(body), "EAN")];
    const picture = group in groupColours ? `${PICTURES}${code}.svg` : null;
    shop.bootstrap.items.push(
      item(code, name, group, price, stock, maxDiscount, { barcodes, image_thumbnail: picture, ...extra }),
    );
  }
  return shop;
}
