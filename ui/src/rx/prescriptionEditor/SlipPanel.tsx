// The photo of the prescription slip.
import type { ChangeEvent } from "react";
import { ImagePlus, Trash } from "lucide-react";
import { showError } from "../../shared/errors";
import { Button } from "../../shared/widgets";
import type { RxForm } from "../editor";
import { shrinkPhoto } from "../photo";

export function SlipPanel({ form, set, readOnly }: { form: RxForm; set: (changes: Partial<RxForm>) => void; readOnly: boolean }) {
  const onPhoto = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      const photo = await shrinkPhoto(file);
      set({ photo, photoChanged: true });
    } catch (err) {
      showError(err);
    }
  };


  return (
    <section className="panel stack">
      <div className="panel-head">
        <h2 className="panel-title">Prescription slip</h2>
        {!readOnly && form.photo && (
          <Button size="sm" variant="ghost" onClick={() => set({ photo: null, photoChanged: true })}>
            <Trash size={14} aria-hidden />
            Remove
          </Button>
        )}
      </div>
      {form.photo ? (
        <img className="rx-photo" src={form.photo} alt="Prescription slip" />
      ) : readOnly ? (
        <p className="muted">No photo saved.</p>
      ) : (
        <label className="rx-drop">
          <ImagePlus size={24} aria-hidden />
          <strong>Add a photo or scan</strong>
          <span className="muted small">Choose a photo of the slip from this computer or a phone transfer folder.</span>
          <input type="file" accept="image/*" aria-label="Photo of the slip" onChange={onPhoto} />
        </label>
      )}
    </section>
  );
}
