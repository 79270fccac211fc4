#pragma once

class HttpServer;
class WebRemote;

// The web remote on the service's HTTP server: the page's files at /, /remote.css and
// /remote.js, from the program's own resources, with a content security policy that lets the
// page load nothing but these and talk to nothing but this service; and its WebSocket at /ws.
void serveWebRemote(HttpServer &server, WebRemote &web);
