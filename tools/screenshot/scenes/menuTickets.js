.pragma library

// Demo tickets and a conversation for the support scenes.
function publish(auth, ticket) {
    auth.set("isLoggedIn", true)
    auth.set("userEmail", "demo@brelvix.test")
    const tickets = [
        { "id": 1042, "subject": "Cannot connect from the hotel Wi-Fi", "status": 2 },
        { "id": 1039, "subject": "Refund for the duplicate order", "status": 1 },
        { "id": 1031, "subject": "How do I switch to the Japan route? It keeps choosing Singapore for me", "status": 1 },
        { "id": 1020, "subject": "Invoice", "status": 4 }
    ]
    for (let i = 0; i < tickets.length; ++i)
        ticket.script("getTicket", { "when": [i], "result": tickets[i] })
    ticket.script("hasFetchedTickets", { "result": true })
    ticket.set("ticketCount", tickets.length)
}
