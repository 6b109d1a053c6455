// The setup and reset codes of the sign-in: a setup code adds a cashier, a
// reset code lets a known one choose a new PIN; both answer the cashier whose
// PIN is set next.
import { useState } from "react";
import { provisionCashier, resetCashierPin, serverFailureText, type ResetPinResponse } from "@/api";
import type { LocalCashier } from "./cashiers";
import type { DeviceCredentials } from "./credentials";

export interface CodeRedemptionNeeds {
  credentials: DeviceCredentials;
  setError: (text: string | null) => void;
  /** Counts a running request in the screen's busy state, and out again. */
  startWork: () => void;
  endWork: () => void;
  /** The cashier the code named, whose PIN is set next. */
  onRedeemed: (cashier: LocalCashier) => void;
}

/** The cashier a setup or reset code's answer names, with the role known for it. */
function answeredCashier(answer: ResetPinResponse | null | undefined, role: string | undefined): LocalCashier {
  return {
    cashierRecordName: answer?.cashier ?? "",
    displayName: answer?.cashier_name ?? "",
    role: role ?? "",
    posRole: answer?.pos_role ?? "",
  };
}

export function useCodeRedemption({ credentials, setError, startWork, endWork, onRedeemed }: CodeRedemptionNeeds) {
  const [setupCode, setSetupCode] = useState("");
  const [resetCode, setResetCode] = useState("");

  function clearCodes() {
    setSetupCode("");
    setResetCode("");
  }

  async function redeemCode(kind: "setup" | "reset", chosen: LocalCashier | null) {
    const code = (kind === "setup" ? setupCode : resetCode).trim();
    if (code === "") return;
    startWork();
    try {
      const request = { apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, setupCode: code };
      if (kind === "setup") {
        const answer = await provisionCashier(request);
        onRedeemed(answeredCashier(answer, answer?.role));
        setSetupCode("");
      } else {
        const answer = await resetCashierPin(request);
        // The reset answer carries no role: keep the one of the cashier chosen.
        onRedeemed(answeredCashier(answer, chosen?.role));
        setResetCode("");
      }
    } catch (failure) {
      setError(serverFailureText(failure));
    } finally {
      endWork();
    }
  }

  return { setupCode, setSetupCode, resetCode, setResetCode, clearCodes, redeemCode };
}
