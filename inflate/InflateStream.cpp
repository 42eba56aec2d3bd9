// The inflate stream is built here.
