import { Blocks } from "lucide-react";
import { EmptyState } from "../shared/widgets";

export function Placeholder({ title }: { title: string }) {
  return (
    <div className="page">
      <EmptyState icon={<Blocks size={32} />} title={title} text="This screen is not built yet." />
    </div>
  );
}
