// The two desktop services the printer screen needs: the save dialog (to
// pick a test file) and the opener (to show a written test page).
import { invoke } from "@/shell/invoke";

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** The chosen path, or null when the dialog was cancelled. */
export function chooseSavePath(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Opens a file with the desktop's default application. */
export async function openPath(path: string): Promise<void> {
  await invoke("plugin:opener|open_path", { path });
}
