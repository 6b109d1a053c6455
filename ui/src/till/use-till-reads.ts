// The till's local reads: the settings it sells by, the outbox and held-sale
// counts on its buttons, and the open shift.
import { useCallback, useMemo, useState } from "react";
import {
  countFailedSales,
  countHeldSales,
  countPendingSales,
  countRefusedShifts,
  countShiftsNeedingSync,
  getOpenShift,
  listItemGroups,
  readAllowNegativeStock,
  readExpenseCategories,
  readPaymentMethods,
  readReceiptSettings,
  readTaxTemplate,
  type ItemGroupCount,
  type LocalShift,
  type PaymentMethod,
  type TaxTemplate,
} from "@/data";
import { receiptConfigFromServer, type ReceiptConfig } from "@/printing";
import { settleWhile, useLatest, useMounted } from "./use-latest";

export interface Counts {
  failed: number;
  pending: number;
  shiftsNeedingSync: number;
  /** Of those, the shifts whose opening or closing the server refused. */
  refusedShifts: number;
  held: number;
}

export interface TillSettings {
  itemGroups: ItemGroupCount[];
  paymentMethods: PaymentMethod[];
  taxTemplate: TaxTemplate | null;
  expenseCategories: string[];
  allowNegativeStock: boolean;
  receiptConfig: ReceiptConfig | null;
}

const noSettings: TillSettings = {
  itemGroups: [],
  paymentMethods: [],
  taxTemplate: null,
  expenseCategories: [],
  allowNegativeStock: false,
  receiptConfig: null,
};

/** Reads of settings, each answering undefined where it leaves its setting as it is. */
type SettingReads = { [Key in keyof TillSettings]?: Promise<TillSettings[Key] | undefined> };

/** What the reads answered, once all have; a read that fails or answers undefined is left out. */
async function readAll(reads: SettingReads): Promise<Partial<TillSettings>> {
  const keys = Object.keys(reads) as (keyof TillSettings)[];
  const outcomes = await Promise.allSettled(keys.map((key) => reads[key]));
  const read: Partial<TillSettings> = {};
  outcomes.forEach((outcome, index) => {
    if (outcome.status === "fulfilled" && outcome.value !== undefined)
      Object.assign(read, { [keys[index]!]: outcome.value });
  });
  return read;
}

/** `current` with the settings read, or `current` itself when each reads as it was. */
function withReads(current: TillSettings, read: Partial<TillSettings>): TillSettings {
  const changed = (Object.keys(read) as (keyof TillSettings)[]).filter(
    (key) => JSON.stringify(read[key]) !== JSON.stringify(current[key]),
  );
  if (changed.length === 0) return current;
  return { ...current, ...Object.fromEntries(changed.map((key) => [key, read[key]])) };
}

const countReads: Record<keyof Counts, () => Promise<number>> = {
  failed: countFailedSales,
  pending: countPendingSales,
  held: countHeldSales,
  shiftsNeedingSync: countShiftsNeedingSync,
  refusedShifts: countRefusedShifts,
};

/** One read of the open shift (or a shift just opened): a new record each time, even when it finds the same. */
export interface ShiftRead {
  found: boolean;
}

export interface TillReads {
  settings: TillSettings;
  counts: Counts;
  setHeldCount: (held: number) => void;
  openShift: LocalShift | null;
  /** Whether the open shift has been read at least once. */
  shiftKnown: boolean;
  /** The latest read of the open shift, null before the first. */
  shiftRead: ShiftRead | null;
  /** Takes a shift the till has just opened. */
  takeOpenedShift: (shift: LocalShift) => void;
  /** Item groups and every setting the till keeps, read again. */
  rereadSettings: () => void;
  rereadItemGroups: () => void;
  /** Reads every count again. */
  refreshCounts: () => void;
  /** Reads the named counts again. */
  readCounts: (keys: readonly (keyof Counts)[]) => void;
  refreshOpenShift: () => void;
}

export function useTillReads(): TillReads {
  const mounted = useMounted();
  const settle = useMemo(() => settleWhile(mounted), [mounted]);
  const [settings, setSettings] = useState<TillSettings>(noSettings);
  const [counts, setCounts] = useState<Counts>({
    failed: 0,
    pending: 0,
    shiftsNeedingSync: 0,
    refusedShifts: 0,
    held: 0,
  });
  const [openShift, setOpenShift] = useState<LocalShift | null>(null);
  const [shiftKnown, setShiftKnown] = useState(false);
  const [shiftRead, setShiftRead] = useState<ShiftRead | null>(null);

  // The settings are drawn once all of them have been read, and not at all
  // when they read as they were: a refresh reads them all again while the
  // cashier may be typing or scanning.
  const settingsOnShow = useLatest(settings);
  const readSettings = useCallback(
    (reads: SettingReads) => {
      settle(readAll(reads), (read) => {
        if (withReads(settingsOnShow.current, read) === settingsOnShow.current) return;
        setSettings((current) => withReads(current, read));
      });
    },
    [settle, settingsOnShow],
  );

  const rereadItemGroups = useCallback(() => readSettings({ itemGroups: listItemGroups() }), [readSettings]);

  const rereadSettings = useCallback(
    () =>
      readSettings({
        itemGroups: listItemGroups(),
        paymentMethods: readPaymentMethods(),
        taxTemplate: readTaxTemplate(),
        expenseCategories: readExpenseCategories(),
        allowNegativeStock: readAllowNegativeStock(),
        // No receipt settings stored yet: the ones on show stay.
        receiptConfig: readReceiptSettings().then((stored) => (stored ? receiptConfigFromServer(stored) : undefined)),
      }),
    [readSettings],
  );

  const readCounts = useCallback(
    (keys: readonly (keyof Counts)[]) => {
      for (const key of keys) {
        settle(countReads[key](), (value) => setCounts((current) => ({ ...current, [key]: value })));
      }
    },
    [settle],
  );
  const refreshCounts = useCallback(
    () => readCounts(["failed", "pending", "held", "shiftsNeedingSync", "refusedShifts"]),
    [readCounts],
  );

  const setHeldCount = useCallback((held: number) => setCounts((current) => ({ ...current, held })), []);

  const refreshOpenShift = useCallback(() => {
    settle(getOpenShift(), (shift) => {
      setOpenShift(shift);
      setShiftKnown(true);
      setShiftRead({ found: shift !== null });
    });
  }, [settle]);

  const takeOpenedShift = useCallback((shift: LocalShift) => {
    setOpenShift(shift);
    setShiftRead({ found: true });
  }, []);

  return {
    settings,
    counts,
    setHeldCount,
    openShift,
    shiftKnown,
    shiftRead,
    takeOpenedShift,
    rereadSettings,
    rereadItemGroups,
    refreshCounts,
    readCounts,
    refreshOpenShift,
  };
}
