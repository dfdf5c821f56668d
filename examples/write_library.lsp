;; Writes every named block of the current drawing into SYMBOLS.VEK and
;; shows what the library holds.
(setq lib "SYMBOLS")
(veknewlib lib)
(setq names nil
      rec (tblnext "BLOCK" T))
(while rec
  (if (/= (substr (cdr (assoc 2 rec)) 1 1) "*")
    (setq names (cons (cdr (assoc 2 rec)) names)))
  (setq rec (tblnext "BLOCK")))
(foreach name (reverse names)
  (terpri)
  (vekwblock lib name))
(princ "\nBlocks:  ") (prin1 (veklist lib))
(princ "\nLayers:  ") (prin1 (veklist lib "LAYER"))
(princ "\nLtypes:  ") (prin1 (veklist lib "LTYPE"))
(princ "\nStyles:  ") (prin1 (veklist lib "STYLE"))
(vekinfo lib)            ; prints the library's settings
(princ)
