import "@testing-library/jest-dom/vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { setApiBaseUrl } from "@/api";
import type { CatalogItem } from "@/data";
import { ItemImage, placeholderLogoUrl } from "./catalog-tile";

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

  it("a tile drawn again for another item never shows the previous item's picture", () => {
    setApiBaseUrl("http://shop.test");
    const oil = { imageThumbnail: "/files/oil.jpg" } as CatalogItem;
    const { container, rerender } = render(<ItemImage item={item} alt="Rice" />);
    const rice = container.querySelector("img");
    fireEvent.error(rice!);
    // The picture that failed for one item does not keep the next from loading.
    rerender(<ItemImage item={oil} alt="Oil" />);
    const shown = screen.getByRole("img", { name: "Oil" });
    expect(shown).toHaveAttribute("src", "http://shop.test/files/oil.jpg");
    // A new picture is a new element: a reused one would keep the old picture
    // on screen until the new one had loaded.
    rerender(<ItemImage item={item} alt="Rice" />);
    expect(container.querySelector("img")).not.toBe(shown);
    expect(container.querySelector("img")).toHaveAttribute("src", placeholderLogoUrl);
    rerender(<ItemImage item={{ imageThumbnail: "/files/tea.jpg" } as CatalogItem} alt="Tea" />);
    expect(screen.getByRole("img", { name: "Tea" })).toHaveAttribute("src", "http://shop.test/files/tea.jpg");
  });

  it("an item without a thumbnail shows the page's PNG logo, faint, at two thirds of the box", () => {
    const { container } = render(<ItemImage item={{ imageThumbnail: null } as CatalogItem} alt="Rice" />);
    const placeholder = container.querySelector("img");
    // The logo of the page's asset set, not the page icon.
    expect(placeholderLogoUrl).toMatch(/\/quorvanta-logo[^/]*\.png$/);
    expect(placeholder).toHaveAttribute("src", placeholderLogoUrl);
    expect(placeholder).toHaveAttribute("alt", "");
    expect(placeholder?.className.split(" ")).toEqual(
      expect.arrayContaining(["size-2/3", "object-contain", "opacity-20", "dark:opacity-15"]),
    );
  });
});
