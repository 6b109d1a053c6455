// The widget kit's public pieces.
export { Button, buttonVariants, type ButtonProps } from "./button";
export { Badge, badgeVariants, type BadgeProps } from "./badge";
export { Alert, AlertTitle, AlertDescription, type AlertProps } from "./alert";
export { Card, CardHeader, CardTitle, CardDescription, CardContent, CardFooter, type CardProps } from "./card";
export { Input } from "./input";
export { Label } from "./label";
export { LabelledInput, type LabelledInputProps } from "./labelled-input";
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuContent,
  DropdownMenuItem,
  type DropdownMenuItemProps,
} from "./dropdown-menu";
export {
  Select,
  SelectValue,
  SelectTrigger,
  SelectContent,
  SelectItem,
  SelectScrollUpButton,
  SelectScrollDownButton,
  type SelectTriggerProps,
} from "./select";
export { CentredArea, CentredCard, TitledCard, type TitledCardProps } from "./centred-card";
export { DecimalKeypad, type DecimalKeypadProps } from "./decimal-keypad";
export { useEscapeKey } from "./use-escape-key";
export { installGhostClickGuard } from "./ghost-clicks";
export { formatMoney, sanitizeDecimalInput, shownAmount } from "./money";
export { themePresets, useTheme, type ThemeMode, type ThemePresetId, type ThemeValue } from "./theme";
export { ThemeProvider, type ThemeProviderProps } from "./theme-provider";
export { ThemeModeToggle } from "./theme-mode-toggle";
export { ThemePresetPicker } from "./theme-preset-picker";
export { readMoney, readPercent, type TypedNumber } from "./amount-reader";
