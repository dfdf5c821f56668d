;; One drawing through a library and back, in a console that has the
;; drawing open: every named block of the drawing and the drawing itself as
;; a block (vekdwgdef) are written into a new library, then defined from it
;; into a new drawing, which is saved. The output between "START i" and
;; "DONE i" is the drawing's.
(defun corpus-block-names (/ rec names)
  (setq rec (tblnext "BLOCK" T))
  (while rec
    (if (/= (substr (cdr (assoc 2 rec)) 1 1) "*")
      (setq names (cons (cdr (assoc 2 rec)) names)))
    (setq rec (tblnext "BLOCK")))
  (reverse names))

(defun corpus-new-drawing ()
  (if (/= 0 (getvar "DBMOD"))
    (command "_.NEW" "_Y" ".")
    (command "_.NEW" ".")))

(defun corpus-roundtrip (i src lib out / names)
  (princ (strcat "\nSTART " i "\n"))
  (veknewlib lib)
  (vekdwgdef src)
  (setq names (corpus-block-names))
  (foreach n names
    (if (not (vekwblock lib n)) (princ (strcat "\nNOT WRITTEN " n))))
  (corpus-new-drawing)
  (foreach n names
    (if (not (vekdef lib n)) (princ (strcat "\nNOT DEFINED " n))))
  (command "_.SAVEAS" out)
  (princ (strcat "\nDONE " i "\n"))
  (princ))
