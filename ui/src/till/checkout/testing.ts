// Test tooling for the checkout and shift screens: the seed device's
// credentials, two cashiers and catalogue items the test double knows.
import type { CatalogItem } from "@/data";
import { SEED_DEVICE } from "../../../../tests/fake-server/server.mjs";
import type { DeviceCredentials, LocalCashier } from "@/access";

export function deviceCredentials(serverUrl: string): DeviceCredentials {
  return {
    deviceRecordName: SEED_DEVICE.device,
    apiKey: SEED_DEVICE.api_key,
    apiSecret: SEED_DEVICE.api_secret,
    posProfile: SEED_DEVICE.pos_profile,
    serverUrl,
  };
}

export const cashier: LocalCashier = {
  cashierRecordName: "CSH-0002",
  displayName: "Omar Farooq",
  role: "Cashier",
  posRole: "Cashier",
};

export const manager: LocalCashier = {
  cashierRecordName: "CSH-0001",
  displayName: "Ayesha Khan",
  role: "Manager",
  posRole: "Manager",
};

/** The test double's non-stock gift wrapping, at a price of the test's choosing. */
export function giftWrap(price: number | null): CatalogItem {
  return {
    itemCode: "GIFT-WRAP",
    itemName: "Gift Wrapping",
    itemGroup: "Services",
    stockUom: "Nos",
    price,
    imageThumbnail: null,
    stockQty: 0,
    maxDiscount: 20,
    isStockItem: false,
    allowFraction: true,
    barcode: null,
  };
}

export const drawerPulse = Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]);

export function endsWithDrawerPulse(job: Buffer): boolean {
  return job.subarray(-drawerPulse.length).equals(drawerPulse);
}
