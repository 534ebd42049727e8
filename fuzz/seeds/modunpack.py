# Seeds of the modunpack fuzz target, made when the fuzzer runs: small mod
# archives of the kinds the workshop sees (folders, Windows-style names,
# stored and deflated entries).
import os
import sys
import zipfile

out = sys.argv[1]
with zipfile.ZipFile(os.path.join(out, "tree.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("modinfo.lua", b"name = 'seed'\n")
    z.writestr("scripts/", b"")
    z.writestr("scripts/prefabs/a.lua", b"return {}\n" * 20)
    z.writestr("sub\\dir\\f.lua", b"print(1)\n")
with zipfile.ZipFile(os.path.join(out, "stored.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("a.txt", b"stored bytes")
    z.writestr("b/c.bin", bytes(range(64)))
