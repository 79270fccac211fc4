// The web remote: connects to the service's socket.
