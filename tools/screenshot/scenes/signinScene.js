.pragma library

// The first item of that objectName under item, hidden ones included.
function find(item, name) {
    if (!item)
        return null
    if (item.objectName === name)
        return item
    var kids = item.children || []
    for (var i = 0; i < kids.length; ++i) {
        var found = find(kids[i], name)
        if (found)
            return found
    }
    return null
}

function setText(page, name, text) {
    find(page, name).text = text
}
