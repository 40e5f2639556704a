echo from startup
