import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "./",
  resolve: {
    // The dialogs' scroll lock adds its styles through the CSSOM instead of a
    // <style> element, which the content security policy refuses.
    alias: [
      { find: /^react-style-singleton$/, replacement: decodeURIComponent(new URL("./src/shared/styleSingleton.ts", import.meta.url).pathname) },
    ],
  },
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    // one script and one style sheet
    cssCodeSplit: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    restoreMocks: true,
    // the token test reads the style sheet as text
    css: { include: [/styles\.css/] },
  },
});
