.pragma library

// Share of a traffic allowance still left, in whole percent. Byte-based so the connection page
// and the menu card always agree: floor((total - used) * 100 / total), but never 0 while a byte
// remains. No allowance (total 0 or less) gives 0.
function remainingPercent(totalBytes, usedBytes) {
    const total = Math.max(0, Number(totalBytes) || 0)
    if (total <= 0)
        return 0
    const used = Math.max(0, Number(usedBytes) || 0)
    const remaining = Math.max(0, total - used)
    const percent = Math.floor(remaining * 100 / total)
    return percent === 0 && remaining > 0 ? 1 : percent
}
