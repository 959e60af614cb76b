// Carries the libraries' precompiled headers; never linked.
