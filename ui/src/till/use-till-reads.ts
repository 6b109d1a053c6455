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
import { settleWhile, useMounted } from "./use-latest";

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

  const readSetting = useCallback(
    <Key extends keyof TillSettings>(key: Key, read: Promise<TillSettings[Key]>) =>
      settle(read, (value) => setSettings((current) => ({ ...current, [key]: value }))),
    [settle],
  );

  const rereadItemGroups = useCallback(() => readSetting("itemGroups", listItemGroups()), [readSetting]);

  const rereadSettings = useCallback(() => {
    rereadItemGroups();
    readSetting("paymentMethods", readPaymentMethods());
    readSetting("taxTemplate", readTaxTemplate());
    readSetting("expenseCategories", readExpenseCategories());
    readSetting("allowNegativeStock", readAllowNegativeStock());
    settle(readReceiptSettings(), (stored) => {
      if (stored) setSettings((current) => ({ ...current, receiptConfig: receiptConfigFromServer(stored) }));
    });
  }, [settle, readSetting, rereadItemGroups]);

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
