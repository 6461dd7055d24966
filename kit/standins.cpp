// Minimal definitions of functions whose own area has not landed yet.
