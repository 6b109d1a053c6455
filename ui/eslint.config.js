// Lint rules for the page: TypeScript, React hooks, imports that only go downward, one file-name form.
import path from "node:path";
import { defineConfig } from "eslint/config";
import js from "@eslint/js";
import tseslint from "quorvanta-pos-ui-lint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX, createNodeResolver } from "eslint-plugin-import-x";
import checkFile from "eslint-plugin-check-file";

const here = import.meta.dirname;

// The folders of src/ from the top down. A folder may import from folders
// below it, never from one above it nor from a neighbour on its own line.
// The features stack too: upkeep hooks into the till, the till records sales
// through sync and prints through printing, sync keeps receipts to print.
// assets/ holds only files, for any folder to use.
// prettier-ignore
const layers = [
  ["app"],
  ["upkeep"],
  ["till"],
  ["sync"],
  ["access", "printing"],
  ["data"],
  ["api"],
  ["shell", "kit"],
];
const message = `Imports go downward only: ${layers.map((line) => line.join(" and ")).join(", then ")}.`;
const zone = (folder) => `./src/${folder}`;

const downwardOnly = layers.flatMap((line, depth) =>
  line.map((folder) => {
    const above = layers.slice(0, depth).flat();
    const neighbours = line.filter((other) => other !== folder);
    return { target: zone(folder), from: ["./src/main.tsx", ...[...above, ...neighbours].map(zone)], message };
  }),
);

export default defineConfig(
  { ignores: ["node_modules/"] },
  {
    files: ["**/*.{js,ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // As the compiler: a leading underscore marks a name left unused on purpose.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX, "check-file": checkFile },
    settings: {
      "import-x/resolver-next": [
        createNodeResolver({
          extensions: [".ts", ".tsx", ".js", ".mjs", ".json"],
          tsconfig: { configFile: path.join(here, "tsconfig.json") },
        }),
      ],
    },
    rules: {
      ...reactHooks.configs.flat.recommended.rules,
      "import-x/no-unresolved": "error",
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": ["error", { basePath: here, zones: downwardOnly }],
      // One form for every file and folder name; ".test", ".shell" and the like may follow it.
      "check-file/filename-naming-convention": [
        "error",
        { "src/**/*.{ts,tsx}": "KEBAB_CASE" },
        { ignoreMiddleExtensions: true },
      ],
      "check-file/folder-naming-convention": ["error", { "src/**/": "KEBAB_CASE" }],
    },
  },
);
