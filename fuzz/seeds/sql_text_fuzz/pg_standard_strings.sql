SET standard_conforming_strings = off;
SELECT 'a\'; b'; SELECT 2;
SET standard_conforming_strings TO off; SELECT 'j\'; SELECT 3;
RESET standard_conforming_strings;
SELECT 'f\'; SELECT e'a''b\';c';
