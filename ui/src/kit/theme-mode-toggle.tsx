// Switches between the light and dark looks.
import { MoonIcon, SunIcon } from "lucide-react";
import { Button } from "./button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./dropdown-menu";
import { useTheme, type ThemeMode } from "./theme";
import { useFocusReturn } from "./use-focus-return";

const modeEntries: ReadonlyArray<{ mode: ThemeMode; label: string }> = [
  { mode: "light", label: "Light" },
  { mode: "dark", label: "Dark" },
  { mode: "system", label: "System" },
];

// The icons follow the document's "dark" class, so "system" shows what applies.
export function ThemeModeToggle() {
  const { setMode } = useTheme();
  const focusReturn = useFocusReturn();
  return (
    <DropdownMenu onOpenChange={focusReturn.onOpenChange}>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="icon">
          <SunIcon className="size-[1.2rem] scale-100 rotate-0 transition-all dark:scale-0 dark:-rotate-90" />
          <MoonIcon className="absolute size-[1.2rem] scale-0 rotate-90 transition-all dark:scale-100 dark:rotate-0" />
          <span className="sr-only">Toggle theme</span>
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" onCloseAutoFocus={focusReturn.onCloseAutoFocus}>
        {modeEntries.map(({ mode, label }) => (
          <DropdownMenuItem key={mode} onSelect={() => setMode(mode)}>
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
