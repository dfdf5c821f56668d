;; Defines one block from every drawing file of the folders in `folders`
;; (vekdwgdef) and writes all of them into the library LIBRARY.VEK.
;; Call with (setq folders (list "dir1" "dir2" ...)) set beforehand.
(setq lib "LIBRARY")
(veknewlib lib)
(foreach dir folders
  (vekdwgdef (strcat dir "/*.dxf")))
(setq names nil rec (tblnext "BLOCK" T))
(while rec
  (if (/= (substr (cdr (assoc 2 rec)) 1 1) "*")
    (setq names (cons (cdr (assoc 2 rec)) names)))
  (setq rec (tblnext "BLOCK")))
(princ (strcat "\nDefined " (itoa (length names)) " blocks from drawing files."))
(setq written 0)
(foreach name names
  (if (vekwblock lib name) (setq written (1+ written))))
(princ (strcat "\nWrote " (itoa written) " of " (itoa (length names))
               " blocks into " lib ".VEK"))
(princ)
