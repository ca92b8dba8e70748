import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { ProxyOptions } from "vite";

// The development server (npm run dev) for the window's development-server
// mode: the program started with TILLANE_DEV_SERVER=1 loads the interface from
// here and listens for the channel on the next port, to which /ipc and /shell
// are forwarded. TILLANE_DEV_PORT moves both (TILLANE_DEV_SERVER={port} then).
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
const devPort = Number(env.TILLANE_DEV_PORT) || 1420;
const devOrigin = `http://127.0.0.1:${devPort}`;
const channel = `http://127.0.0.1:${devPort + 1}`;
type ProxyEvents = {
  on(event: "proxyReq", f: (req: { getHeader(n: string): unknown; setHeader(n: string, v: string): void }) => void): void;
};
const toChannel: ProxyOptions = {
  target: channel,
  changeOrigin: true,
  // The channel accepts only its own origin: a request from this server's own
  // page is passed on as one; any other origin is passed on as it is, and
  // refused.
  configure: (proxy) =>
    (proxy as unknown as ProxyEvents).on("proxyReq", (req) => {
      if (req.getHeader("origin") === devOrigin) req.setHeader("origin", channel);
    }),
};

export default defineConfig({
  server: {
    host: "127.0.0.1",
    port: devPort,
    strictPort: true,
    proxy: { "/ipc": toChannel, "/shell": toChannel },
  },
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
