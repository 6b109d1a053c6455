import "@testing-library/jest-dom/vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { setApiBaseUrl } from "@/api";
import type { CatalogItem } from "@/data";
import { ItemImage, placeholderLogoUrl } from "./CatalogTile";

const item = { imageThumbnail: "/files/rice.jpg" } as CatalogItem;

describe("ItemImage", () => {
  it("shows the server's thumbnail, and the placeholder once it fails to load", () => {
    setApiBaseUrl("http://shop.test");
    const { container } = render(<ItemImage item={item} alt="Rice" />);
    const image = screen.getByRole("img", { name: "Rice" });
    expect(image).toHaveAttribute("src", "http://shop.test/files/rice.jpg");
    fireEvent.error(image);
    expect(container.querySelector("img")).toHaveAttribute("src", placeholderLogoUrl);
  });
});
