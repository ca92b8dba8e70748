import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleExclamationPoint } from "lucide-react";
import { reportClientError } from "../shared/errors";
import { useAppStore } from "../shared/store";
import { Button, EmptyState } from "../shared/widgets";

interface State {
  error: Error | null;
}

export class ScreenErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    reportClientError("screen", error.message || "Error", (error.stack ?? "") + "\n" + (info.componentStack ?? ""));
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <EmptyState
        icon={<TriangleExclamationPoint size={32} />}
        title="This screen ran into a problem"
        text="Nothing was lost: bills and stock are saved as soon as they’re completed. The problem has been recorded so it can be fixed. Go back and try again, or open another screen from the menu."
        action={
          <>
            <Button variant="primary" onClick={() => this.setState({ error: null })}>
              Try again
            </Button>
            <Button onClick={() => useAppStore.getState().back()}>Go back</Button>
          </>
        }
      />
    );
  }
}
