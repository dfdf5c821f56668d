;; Defines blocks from SYMBOLS.VEK into the current (new) drawing, one of them
;; at twice its size, inserts them and saves the drawing as plan.dxf.
(setvar "ATTREQ" 0)
(vekdef "SYMBOLS" "LIGHT-POINT")
(vekdef "SYMBOLS" "SOCKET")
(vekdefs 2.0)
(vekdef "SYMBOLS" "LAMP-2X" "LAMP")     ; drawing block LAMP-2X from item LAMP
(vekdefs 1.0)
(command "_.INSERT" "LIGHT-POINT" "0,0" "" "" "")
(command "_.INSERT" "SOCKET" "60,0" "" "" "")
(command "_.INSERT" "LAMP-2X" "120,0" "" "" "")
(command "_.SAVEAS" "plan.dxf")
(princ "\nDefined: ")
(setq rec (tblnext "BLOCK" T) names nil)
(while rec
  (if (/= (substr (cdr (assoc 2 rec)) 1 1) "*")
    (setq names (cons (cdr (assoc 2 rec)) names)))
  (setq rec (tblnext "BLOCK")))
(prin1 (reverse names))
(princ)
