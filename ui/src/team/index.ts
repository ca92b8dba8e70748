// What the other areas and the app shell may use of the team area.
export { ApprovalDialog } from "./ApprovalDialog";
export { SetupWizard } from "./SetupWizard";
export { SignIn } from "./SignIn";
export { TeamScreen } from "./TeamScreen";
export { withApproval } from "./approval";
export { teamKeys } from "./queries";
export { securitySettings } from "./SecuritySection";
export { teamCommands } from "./queries";
