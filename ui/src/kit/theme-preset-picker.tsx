// Chooses one of the colour presets.
import { PaletteIcon } from "lucide-react";
import { Button } from "./button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./dropdown-menu";
import { themePresets, useTheme } from "./theme";
import { useFocusReturn } from "./use-focus-return";

export function ThemePresetPicker() {
  const { preset, setPreset } = useTheme();
  const focusReturn = useFocusReturn();
  return (
    <DropdownMenu onOpenChange={focusReturn.onOpenChange}>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="icon">
          <PaletteIcon className="size-[1.2rem]" />
          <span className="sr-only">Choose theme</span>
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" onCloseAutoFocus={focusReturn.onCloseAutoFocus}>
        {themePresets.map(({ id, label }) => (
          <DropdownMenuItem
            key={id}
            className={id === preset ? "font-semibold" : undefined}
            onSelect={() => setPreset(id)}
          >
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
