import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "@fontsource/instrument-sans/500.css";
import "@fontsource/instrument-sans/600.css";
import "@fontsource/instrument-sans/700.css";
import "./styles.css";
// The areas' style sheets in the order the cascade expects (a later sheet wins
// a tie); each area imports its own as well.
import "./sales/sales.css";
import "./backup/backup.css";
import "./cloud/cloud.css";
import "./import/import.css";
import "./sales/print.css";
import "./products/products.css";
import "./customers/customers.css";
import "./sales/sell.css";
import "./purchases/purchases.css";
import "./reports/reports.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { installErrorReporting } from "./shared/errors";
import { installDragRegions } from "./shared/drag";
import { installLinkOpener } from "./shared/links";
import { queryClient } from "./shared/queryClient";
import { useAppStore } from "./shared/store";
import { applyTheme } from "./shared/theme";
import { Gate } from "./app/Gate";
import { provideSlots } from "./app/slots";
import { ToastStack } from "./shared/widgets/ToastStack";

installErrorReporting();
provideSlots();
applyTheme(useAppStore.getState().theme);
installDragRegions();
installLinkOpener();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <Gate />
      <ToastStack />
    </QueryClientProvider>
  </StrictMode>,
);
