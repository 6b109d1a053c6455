import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  Alert,
  AlertDescription,
  AlertTitle,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardFooter,
  CardHeader,
  CardTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "./index";

afterEach(cleanup);

// Props every component must pass through: the caller's class and any attribute.
const extra = { className: "caller-class", "data-probe": "passed" } as const;

// The menu and select roots render no element of their own, so they carry no
// visible data-slot; their parts are checked inside an open menu and list.
const slotCases: Array<[string, (props: typeof extra) => ReactElement]> = [
  ["button", (p) => <Button {...p}>Go</Button>],
  ["badge", (p) => <Badge {...p}>New</Badge>],
  ["alert", (p) => <Alert {...p} />],
  ["alert-title", (p) => <AlertTitle {...p} />],
  ["alert-description", (p) => <AlertDescription {...p} />],
  ["card", (p) => <Card {...p} />],
  ["card-header", (p) => <CardHeader {...p} />],
  ["card-title", (p) => <CardTitle {...p} />],
  ["card-description", (p) => <CardDescription {...p} />],
  ["card-content", (p) => <CardContent {...p} />],
  ["card-footer", (p) => <CardFooter {...p} />],
  ["input", (p) => <Input {...p} />],
  ["label", (p) => <Label {...p}>Amount</Label>],
  [
    "dropdown-menu-trigger",
    (p) => (
      <DropdownMenu>
        <DropdownMenuTrigger {...p}>Menu</DropdownMenuTrigger>
      </DropdownMenu>
    ),
  ],
  [
    "dropdown-menu-content",
    (p) => (
      <DropdownMenu open>
        <DropdownMenuTrigger>Menu</DropdownMenuTrigger>
        <DropdownMenuContent {...p}>
          <DropdownMenuItem>One</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    ),
  ],
  [
    "dropdown-menu-item",
    (p) => (
      <DropdownMenu open>
        <DropdownMenuTrigger>Menu</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem {...p}>One</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    ),
  ],
  [
    "select-trigger",
    (p) => (
      <Select>
        <SelectTrigger {...p}>
          <SelectValue placeholder="Pick" />
        </SelectTrigger>
      </Select>
    ),
  ],
  [
    "select-content",
    (p) => (
      <Select open defaultValue="a">
        <SelectTrigger>
          <SelectValue />
        </SelectTrigger>
        <SelectContent {...p}>
          <SelectItem value="a">A</SelectItem>
        </SelectContent>
      </Select>
    ),
  ],
  [
    "select-item",
    (p) => (
      <Select open defaultValue="a">
        <SelectTrigger>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="a" {...p}>
            A
          </SelectItem>
        </SelectContent>
      </Select>
    ),
  ],
];

describe("kit components", () => {
  it.each(slotCases)("%s sets its data-slot and passes className and props through", (slot, make) => {
    render(make(extra));
    const element = document.querySelector(`[data-slot="${slot}"][data-probe="passed"]`);
    expect(element).not.toBeNull();
    expect(element).toHaveClass("caller-class");
  });

  // The select value primitive drops className and style by design (the chosen
  // entry's text is copied into it); everything else passes through.
  it("select-value sets its data-slot and passes props through", () => {
    render(
      <Select>
        <SelectTrigger>
          <SelectValue placeholder="Pick" data-probe="passed" />
        </SelectTrigger>
      </Select>,
    );
    expect(screen.getByText("Pick")).toHaveAttribute("data-slot", "select-value");
    expect(screen.getByText("Pick")).toHaveAttribute("data-probe", "passed");
  });

  it.each<[string, ReactElement, string]>([
    ["Button", <Button className="h-12">Go</Button>, "button"],
    ["Input", <Input className="h-12" />, "input"],
    [
      "SelectTrigger",
      <Select>
        <SelectTrigger className="h-12">
          <SelectValue />
        </SelectTrigger>
      </Select>,
      "select-trigger",
    ],
  ])("a screen's height class replaces the %s's own", (_name, element, slot) => {
    render(element);
    const control = document.querySelector(`[data-slot="${slot}"]`)!;
    expect(control).toHaveClass("h-12");
    expect(control).not.toHaveClass("h-8");
    expect(control).not.toHaveClass("h-9");
  });

  it("marks variants and sizes with their defaults", () => {
    render(
      <>
        <Button>Plain</Button>
        <Button variant="destructive" size="sm">
          Log out
        </Button>
        <Badge variant="outline">Offline</Badge>
        <Card size="sm" />
        <Alert variant="destructive" />
        <Select>
          <SelectTrigger size="sm">
            <SelectValue />
          </SelectTrigger>
        </Select>
      </>,
    );
    const plain = screen.getByRole("button", { name: "Plain" });
    expect(plain).toHaveAttribute("data-variant", "default");
    expect(plain).toHaveAttribute("data-size", "default");
    expect(plain).not.toHaveAttribute("type");
    const logOut = screen.getByRole("button", { name: "Log out" });
    expect(logOut).toHaveAttribute("data-variant", "destructive");
    expect(logOut).toHaveAttribute("data-size", "sm");
    expect(screen.getByText("Offline")).toHaveAttribute("data-variant", "outline");
    expect(document.querySelector('[data-slot="card"]')).toHaveAttribute("data-size", "sm");
    expect(screen.getByRole("alert")).toHaveAttribute("data-slot", "alert");
    expect(screen.getByRole("combobox")).toHaveAttribute("data-size", "sm");
  });

  it("a Button without a type submits its form; type button does not", async () => {
    const onSubmit = vi.fn((event: SubmitEvent) => event.preventDefault());
    const { container } = render(
      <form>
        <Button type="button">Other</Button>
        <Button>Save</Button>
      </form>,
    );
    container.querySelector("form")!.addEventListener("submit", onSubmit);
    await userEvent.click(screen.getByRole("button", { name: "Other" }));
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSubmit).toHaveBeenCalledOnce();
  });

  it("asChild renders the caller's element with the kit's attributes", () => {
    render(
      <>
        <Button asChild variant="link">
          <a href="#receipts">Receipts</a>
        </Button>
        <Badge asChild>
          <a href="#sync">3 pending</a>
        </Badge>
      </>,
    );
    const link = screen.getByRole("link", { name: "Receipts" });
    expect(link).toHaveAttribute("data-slot", "button");
    expect(link).toHaveAttribute("data-variant", "link");
    expect(screen.getByRole("link", { name: "3 pending" })).toHaveAttribute("data-slot", "badge");
  });

  it("menu items carry inset and variant marks", () => {
    render(
      <DropdownMenu open>
        <DropdownMenuTrigger>Menu</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem inset>Indented</DropdownMenuItem>
          <DropdownMenuItem inset={false}>Flush</DropdownMenuItem>
          <DropdownMenuItem variant="destructive">Remove</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    const indented = screen.getByRole("menuitem", { name: "Indented" });
    expect(indented).toHaveAttribute("data-inset", "true");
    expect(indented).toHaveAttribute("data-variant", "default");
    // The indent is styled by the mark's presence, so a false inset sets none.
    expect(screen.getByRole("menuitem", { name: "Flush" })).not.toHaveAttribute("data-inset");
    expect(screen.getByRole("menuitem", { name: "Remove" })).toHaveAttribute("data-variant", "destructive");
  });
});
