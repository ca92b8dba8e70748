// The "Import" header button of the inventory and customers screens, with
// its dialog. Shown only to the owner or a role allowed the import's key.
import { useState } from "react";
import { FileUp } from "lucide-react";
import { usePermissions } from "../shared/store";
import { Button } from "../shared/widgets";
import { ImportDialog } from "./ImportDialog";
import type { ImportKind } from "./queries";

const KEY: Record<ImportKind, string> = { products: "edit_products", customers: "customers" };

export function ImportButton({ kind }: { kind: ImportKind }) {
  const can = usePermissions();
  const [open, setOpen] = useState(false);
  const [updatePrices, setUpdatePrices] = useState(false);
  if (!can(KEY[kind])) return null;
  return (
    <>
      <Button onClick={() => setOpen(true)}>
        <FileUp size={16} aria-hidden />
        Import
      </Button>
      <ImportDialog kind={kind} open={open} onClose={() => setOpen(false)} updatePrices={updatePrices} setUpdatePrices={setUpdatePrices} />
    </>
  );
}
