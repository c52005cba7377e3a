# The Ed25519 public key built into the Hub: verifies installers and is handed to the self-update hook.
# One setting for the Linux build (the top CMakeLists.txt) and the Windows build (windows/CMakeLists.txt).
set(HUB_ED25519_PUBLIC_KEY "ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I=" CACHE STRING "Built-in Ed25519 public key (base64)")
