// What a customer owes, how often they came and what they spent.
import { formatDate, formatMoneyShort } from "../../shared/format";
import { owesText } from "../page";
import type { Customer } from "../types";

export function CustomerFacts({ c }: { c: Customer }) {
  const owes = owesText(c.balance);
  return (
    <div className="facts">
      <div className="fact">
        <div className="fact-label">Owes</div>
        <div className={"fact-value" + (owes.danger ? " text-danger" : "")}>{owes.text}</div>
      </div>
      <div className="fact">
        <div className="fact-label">Visits</div>
        <div className="fact-value">{c.visits}</div>
      </div>
      <div className="fact">
        <div className="fact-label">Spent in total</div>
        <div className="fact-value">{formatMoneyShort(c.lifetime)}</div>
      </div>
      <div className="fact">
        <div className="fact-label">Last visit</div>
        <div className="fact-value">{c.lastVisit ? formatDate(c.lastVisit) : "Never"}</div>
      </div>
    </div>
  );
}
