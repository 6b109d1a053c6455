// The manager approval's state: the till's managers, the PIN being checked and
// the two steps that add a manager who has no PIN on this till yet.
import { useEffect, useRef, useState } from "react";
import { provisionCashier, serverFailureText } from "@/api";
import { newPinProblem, PIN_CHECK_FAILED_TEXT, PIN_SAVE_FAILED_TEXT } from "./access-card";
import { isManager, listLocalCashiers, setCashierPin, verifyCashierPin, type LocalCashier } from "./cashiers";
import { INCORRECT_PIN_TEXT } from "./cashier-login";
import type { DeviceCredentials } from "./credentials";

export const NOT_A_MANAGER_TEXT = "That code belongs to a Cashier, not a Manager — it can't approve this.";

export type ApprovalView = { name: "approve" } | { name: "add-code" } | { name: "add-pin"; manager: LocalCashier };

async function listManagers(): Promise<LocalCashier[]> {
  return (await listLocalCashiers()).filter(isManager);
}

export function useManagerApproval(credentials: DeviceCredentials, onApproved: (manager: LocalCashier) => void) {
  const [managers, setManagers] = useState<LocalCashier[]>([]);
  const [loading, setLoading] = useState(true);
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<ApprovalView>({ name: "approve" });
  const [setupCode, setSetupCode] = useState("");
  const [newPin, setNewPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");
  const [busy, setBusy] = useState(false);
  // One check at a time, so one approval is never reported twice.
  const [verifying, setVerifying] = useState(false);
  const verifyingNow = useRef(false);

  useEffect(() => {
    let shown = true;
    listManagers().then(
      (found) => {
        if (!shown) return;
        setManagers(found);
        setLoading(false);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  async function approve(manager: LocalCashier) {
    if (verifyingNow.current) return;
    verifyingNow.current = true;
    setError(null);
    setVerifying(true);
    try {
      if (await verifyCashierPin(manager.cashierRecordName, pin)) {
        onApproved(manager);
      } else {
        setError(INCORRECT_PIN_TEXT);
        setPin("");
      }
    } catch {
      // The shell could not check it: the entry stays for another try.
      setError(PIN_CHECK_FAILED_TEXT);
    } finally {
      verifyingNow.current = false;
      setVerifying(false);
    }
  }

  async function submitSetupCode() {
    const code = setupCode.trim();
    if (code === "") return;
    setBusy(true);
    setError(null);
    try {
      const answer = await provisionCashier({
        apiKey: credentials.apiKey,
        apiSecret: credentials.apiSecret,
        setupCode: code,
      });
      if (answer?.pos_role !== "Manager") {
        setError(NOT_A_MANAGER_TEXT);
        return;
      }
      setView({
        name: "add-pin",
        manager: {
          cashierRecordName: answer.cashier,
          displayName: answer.cashier_name,
          role: answer.role,
          posRole: answer.pos_role,
        },
      });
      setSetupCode("");
    } catch (failure) {
      setError(serverFailureText(failure));
    } finally {
      setBusy(false);
    }
  }

  async function setPinAndApprove(manager: LocalCashier) {
    const problem = newPinProblem(newPin, confirmPin);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await setCashierPin({ ...manager, posProfile: credentials.posProfile, pin: newPin });
    } catch {
      setError(PIN_SAVE_FAILED_TEXT);
      setBusy(false);
      return;
    }
    // The PIN is stored, so it approves, even should the list not be read again.
    setManagers(await listManagers().catch(() => managers));
    setBusy(false);
    onApproved(manager);
  }

  return {
    managers,
    loading,
    pin,
    setPin,
    error,
    setError,
    view,
    setView,
    setupCode,
    setSetupCode,
    newPin,
    setNewPin,
    confirmPin,
    setConfirmPin,
    busy,
    verifying,
    approve,
    submitSetupCode,
    setPinAndApprove,
  };
}
