#pragma once

class HttpServer;

// The page's files at /, /remote.css and /remote.js: from the program's own resources, with a
// content security policy that lets the page load nothing but these and talk to nothing but
// this service.
void servePage(HttpServer &server);
