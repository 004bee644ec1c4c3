// Spinhall's page: shows what the chosen strategy does.
"use strict";

const DESCRIPTIONS = {
    Martingale: "Doubles the stake after every loss.",
    DAlembert: "One unit up after a loss, one unit down after a win.",
    Fibonacci: "Stakes follow the Fibonacci sequence, two steps back after a win.",
    Keystone: "Flat stakes on the dozens with a stop at a fixed profit.",
    Labouchere: "Crosses numbers off a line; the stake is the sum of its ends.",
    Paroli: "Lets wins ride for three spins, then starts over.",
};

function describe(select) {
    const chosen = select.value;
    document.getElementById("strategy-name").textContent = chosen
        ? "Selected strategy: " + chosen
        : "No strategy selected";
    document.getElementById("strategy-description").textContent =
        DESCRIPTIONS[chosen] || "An installed strategy.";
}

document.addEventListener("DOMContentLoaded", () => {
    const select = document.getElementById("strategy");
    // A link may preselect a strategy: index.html?strategy=Name
    const wanted = new URLSearchParams(window.location.search).get("strategy");
    if (wanted !== null) {
        select.value = wanted;
        if (select.value !== wanted) {
            select.selectedIndex = -1;
        }
    }
    describe(select);
    document.getElementById("strategy-count").textContent =
        select.options.length + " strategies: " +
        Array.from(select.options, (option) => option.value).join(", ");
    select.addEventListener("change", () => describe(select));
});
